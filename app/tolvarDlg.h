// The main window: port list, read and write buttons, and the three parameter pages.
#pragma once

#include "Dlg_page_1.h"
#include "Dlg_page_2.h"
#include "Dlg_page_3.h"
#include "Exchange.h"
#include "SerialCom.h"

#include <QDialog>
#include <QIcon>
#include <QStringList>

#include <functional>

class CTabCtrl;
class QComboBox;
class QPushButton;

class CtolvarDlg : public QDialog {
    Q_OBJECT
public:
    // `extraPorts` are device paths appended to the port list (pseudo-terminals are not listed).
    explicit CtolvarDlg(const QStringList& extraPorts = {}, QWidget* parent = nullptr);
    ~CtolvarDlg() override;

    void OnReadConfig();
    void OnWriteConfig();
    void OnSelchangePort();
    void OnSelchangeTab();
    // System command entry point: kIdmAboutBox, with the low four bits free, opens the About box.
    void OnSysCommand(unsigned nID);
    // The system reserves the low four bits of a command id for itself.
    static constexpr unsigned kSysCommandMask = 0xFFF0u;
    static constexpr unsigned kIdmAboutBox = 0x0010u;

    // True while an exchange's port I/O runs; the window keeps painting meanwhile.
    bool IsExchanging() const { return m_exchanging; }
    // The device path of the chosen port list entry; empty for none or the placeholder.
    QString SelectedPort() const;

    QIcon m_hIcon;
    CDlg_page_1 m_page1;
    CDlg_page_2 m_page2;
    CDlg_page_3 m_page3;
    CTabCtrl* m_tab = nullptr;         // 1003
    QComboBox* m_cbPort = nullptr;     // 1000
    QPushButton* m_btnRead = nullptr;  // 1001
    QPushButton* m_btnWrite = nullptr; // 1002

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool OnInitDialog(const QStringList& extraPorts);
    void Report(ExchangeResult result, const OpenFailure& why);
    using Exchange = ExchangeResult (*)(const QString&, const LineSettings&, PageList, const PortRunner&,
                                        OpenFailure*);
    // One exchange at a time: whatever reaches a handler during one (a timer, a signal) is dropped.
    void RunExchange(const Exchange& exchange);
    // Runs the port I/O on a worker while the window goes on painting and servicing timers.
    void RunPortIo(const std::function<void()>& io);

    bool m_exchanging = false;
};
