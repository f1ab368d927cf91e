// What the window's tests share: a module on a pseudo-terminal and the window attached to it, the
// designed captions and texts, and shortened exchange windows for tests that check something else.
#pragma once

#include "CaptureReporter.h"
#include "ExchangeGuard.h"
#include "ModuleSim.h"
#include "Payload.h"
#include "SerialCom.h"
#include "tolvarDlg.h"

#include <QComboBox>
#include <QDebug>
#include <QString>

#include <memory>

inline const QString kNotice = QStringLiteral("友情提示");
inline const QString kSuccess = QStringLiteral("成功提示");
inline const QString kReadFailed = QStringLiteral("获取设备数据错误，请检查设备是否正确连接");
inline const QString kWriteReplyBad = QStringLiteral("数据写入后返回的数据不正确，请检查设备是否正确连接");

// Whether another user of the port could open it right now.
inline bool PortIsFree(const QString& path) {
    CSerialCom probe;
    probe.m_strPort = path;
    probe.m_line = kLine9600_8N1;
    const bool opened = probe.Open();
    probe.Close();
    return opened;
}

// A module and the window attached to it, with the module's port chosen by program.
struct Bench {
    CModuleSim sim;
    CaptureReporter capture;
    std::unique_ptr<CtolvarDlg> dlg;
    QList<bool> portFreeAtReport;

    explicit Bench(const SimFaults& faults = {}) {
        sim.SetFaults(faults);
        if (!sim.Start(true))
            qFatal("no pseudo-terminal");
        dlg = std::make_unique<CtolvarDlg>(QStringList{sim.DevicePath()});
        SelectModulePort();
        capture.onShow = [this] { portFreeAtReport << PortIsFree(sim.DevicePath()); };
    }
    void SelectModulePort() { dlg->m_cbPort->setCurrentIndex(dlg->m_cbPort->count() - 1); }
    Message Only() const {
        if (capture.shown.size() != 1)
            qWarning() << "messages shown:" << capture.shown.size();
        return capture.shown.isEmpty() ? Message{} : capture.shown.last().message;
    }
};

// The window's exchanges with short windows, a read's shorter than a write's, for tests that check
// something else than the designed windows.
struct ShortWindows {
    static constexpr qint64 kReadMs = 300;
    static constexpr qint64 kWriteMs = 1000;
    ShortWindows() {
        SetExchangeTuneForTest([](PortExchange& x) {
            x.silenceMs = x.mustSend ? kWriteMs : kReadMs;
            x.thenSilenceMs = kReadMs;
        });
    }
    ~ShortWindows() { SetExchangeTuneForTest(nullptr); }
    ShortWindows(const ShortWindows&) = delete;
    ShortWindows& operator=(const ShortWindows&) = delete;
};

inline SimPayload Distinct() {
    // Every field differs from the window's defaults and from the simulator's.
    SimPayload p = CModuleSim::DefaultPayload();
    p[payload::kBaudIndex - 9] = 9;
    p[payload::kParity - 9] = 2;
    p[payload::kConvMode - 9] = 1;
    p[payload::kConvDirection - 9] = 2;
    p[payload::kFrameGap - 9] = 7;
    p[payload::kIdOffset - 9] = 5;
    p[payload::kIdLength - 9] = 3;
    p[payload::kForwardFlags - 9] = 0x02;
    return p;
}

