// One serial port, open for the length of one exchange.
#pragma once

#include "Frame.h"

#include <QString>
#include <QtGlobal>

class QSerialPort;

class CSerialCom {
public:
    CSerialCom();
    virtual ~CSerialCom();
    CSerialCom(const CSerialCom&) = delete;
    CSerialCom& operator=(const CSerialCom&) = delete;

    // Opens m_strPort exclusively with the line settings below. An empty name is "no port".
    bool Open();
    // Closes if open and discards whatever is still queued either way. Always true.
    bool Close();
    // Reads up to 43 bytes; gives up after `seconds` without any byte arriving.
    int ReadReply(int seconds, BYTE* buffer);
    // Sends `count` bytes; returns how many went out within the write time-out.
    int Write(const BYTE* data, int count);
    bool IsOpen() const { return m_hCom != nullptr; }

    QString m_strPort; // device path; the port list's item data
    quint32 m_dwBaudRate = 0;
    int m_nParity = 0;
    int m_nByteSize = 0;
    int m_nStopBits = 0;

private:
    void CloseOnError();

    QSerialPort* m_hCom = nullptr; // non-null exactly while open
};
