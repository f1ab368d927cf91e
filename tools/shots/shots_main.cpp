// tolvar-shots DIR: saves what the window looks like in the user's language (LANGUAGE, LANG...)
// and at the screen's scale (QT_SCALE_FACTOR) as PNGs in DIR: each tab, the open port list, the
// About box, every message box the window can show, and the production station with its set-up.
// Needs a display; `scripts/dev.sh shots` runs it under Xvfb for both languages at scale 1 and 2.
// A look for people, not a test.
#include "AboutDlg.h"
#include "ModuleSim.h"
#include "Profile.h"
#include "StationSetupDlg.h"
#include "StationTile.h"
#include "StationWnd.h"
#include "Exchange.h"
#include "FormRules.h"
#include "PortCombo.h"
#include "Reporter.h"
#include "TabCtrl.h"
#include "Wording.h"
#include "tolvarApp.h"
#include "tolvarDlg.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

QString g_dir;

// Lets the window system map and paint what was just shown.
void Settle() {
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
}

void Save(QWidget* window, const QString& name) {
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    const QString path = QDir(g_dir).filePath(name + QStringLiteral(".png"));
    if (!shot.save(path))
        std::fprintf(stderr, "tolvar-shots: cannot write %s\n", qPrintable(path));
}

// Shows `message` as the window would (a question with Yes and No) and saves the box once it is
// up, details open.
void ShootMessage(QWidget* owner, const Message& message, const QString& name, bool question = false) {
    QTimer::singleShot(300, owner, [name] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::ActionRole)
                button->click(); // "Show Details..."
        }
        QTimer::singleShot(300, box, [box, name] {
            Save(box, name);
            box->done(0);
        });
    });
    if (question)
        AskYesNo(owner, message);
    else
        ShowMessage(owner, message);
}

// Catches the boxes the window would show, to shoot them one by one afterwards.
class Collect : public IReporter {
public:
    Collect() : m_previous(SetReporter(this)) {}
    ~Collect() override { SetReporter(m_previous); }
    Collect(const Collect&) = delete;
    Collect& operator=(const Collect&) = delete;
    void Show(QWidget*, const Message& message) override { boxes.append({message, false}); }
    bool Ask(QWidget*, const Message& message) override {
        boxes.append({message, true});
        return false;
    }
    QList<std::pair<Message, bool>> boxes;

private:
    IReporter* m_previous;
};

// The station with 16 slots at 1366x768: some passed, one failed, the rest waiting; and its set-up.
void ShootStation() {
    const QString profilePath = QDir(g_dir).filePath(QStringLiteral("station.json"));
    const ModuleConfig base = ModuleConfig::FromPayload(CModuleSim::DefaultPayload());
    QFile f(profilePath);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(profile::ToText(base));
    f.close();
    std::vector<std::unique_ptr<CModuleSim>> sims;
    station::Setup setup;
    setup.profilePath = profilePath;
    setup.profileText = profile::ToText(base);
    setup.base = base;
    setup.assigns = {station::Assign{QStringLiteral("can.tx_id"), 0x100, 1}};
    setup.logFile = QDir(g_dir).filePath(QStringLiteral("station-%1.jsonl").arg(QDateTime::currentMSecsSinceEpoch()));
    setup.probeIntervalMs = 200;
    for (int i = 0; i < 16; ++i) {
        sims.push_back(std::make_unique<CModuleSim>());
        if (i == 3) {
            SimFaults forgets;
            forgets.forgetsWrites = true;
            sims.back()->SetFaults(forgets);
        }
        sims.back()->Start(false);
        if (i >= 5)
            sims.back()->Unplug();
        setup.fixed << sims.back()->DevicePath();
    }
    CStationWnd w(setup);
    if (!w.Begin().isEmpty())
        return;
    w.resize(1366, 768);
    w.show();
    for (int i = 0; i < 40; ++i) {
        Settle();
        int done = 0;
        for (const CStationTile* t : w.findChildren<CStationTile*>())
            done += t->GetState() == CStationTile::State::Passed || t->GetState() == CStationTile::State::Failed;
        if (done >= 5)
            break;
    }
    w.findChildren<CStationTile*>().constLast()->SetState(CStationTile::State::Gone);
    Settle();
    Save(&w, QStringLiteral("station"));
    w.StopStation();
    for (int i = 0; i < 40 && !w.Ended(); ++i)
        Settle();

    StationRequest request;
    request.profilePath = profilePath;
    request.logFile = setup.logFile;
    request.assign = {QStringLiteral("can.tx_id=0x100")};
    request.ports = setup.fixed.mid(0, 2);
    CStationSetupDlg set(request);
    set.show();
    Settle();
    Save(&set, QStringLiteral("station-setup"));
}

} // namespace

int main(int argc, char** argv) {
    CtolvarApp app(argc, argv);
    g_dir = app.arguments().value(1, QStringLiteral("."));
    QDir().mkpath(g_dir);
    // The profiles it saves for the menu stay out of the user's own recent list.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(g_dir).filePath(QStringLiteral("config"))));

    // Two by-id names that differ only near the end, as two adapters of one make do.
    const QString byId = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K4XJ%1-if00-port0");
    CtolvarDlg dlg({byId.arg(2), byId.arg(3)});
    dlg.m_cbPort->setCurrentIndex(dlg.m_cbPort->count() - 1);
    dlg.show();
    for (int tab = 0; tab < 3; ++tab) {
        dlg.m_tab->SetCurSel(tab);
        dlg.OnSelchangeTab();
        Settle();
        Save(&dlg, QStringLiteral("tab-%1").arg(tab + 1));
    }
    dlg.m_cbPort->showPopup();
    Settle();
    // The open list is a window of its own over the main window.
    const QRect screenArea = dlg.screen()->geometry();
    const QPixmap screen = dlg.screen()->grabWindow(0, 0, 0, screenArea.width(), screenArea.height());
    const QRectF area = QRectF(dlg.frameGeometry().adjusted(0, 0, 200, 0));
    const qreal ratio = screen.devicePixelRatio();
    screen.copy(QRectF(area.topLeft() * ratio, area.size() * ratio).toRect())
        .save(QDir(g_dir).filePath(QStringLiteral("port-list.png")));
    dlg.m_cbPort->hidePopup();

    CAboutDlg about(&dlg);
    about.show();
    Settle();
    Save(&about, QStringLiteral("about"));
    about.close();

    int n = 0;
    for (const Field field : {Field::ConversionMode, Field::BaudRate, Field::Btr, Field::Mask}) {
        if (const auto message = Wording::RefusalReport(Refusal{RefusalReason::Incomplete, field}))
            ShootMessage(&dlg, *message, QStringLiteral("message-%1").arg(++n));
    }
    // The window's own menu, with recent profiles, and the boxes around them.
    QList<std::pair<Message, bool>> boxes;
    {
        Collect collect;
        const QString gone = QDir(g_dir).filePath(QStringLiteral("gone.json"));
        const QString kept = QDir(g_dir).filePath(QStringLiteral("module-A.json"));
        dlg.SaveProfile(gone);
        dlg.SaveProfile(kept);
        QFile::remove(gone);
        dlg.ContextMenu()->popup(dlg.mapToGlobal(QPoint(40, 40)));
        Settle();
        dlg.RecentMenu()->popup(dlg.ContextMenu()->geometry().topRight());
        Settle();
        const QPixmap all = dlg.screen()->grabWindow(0);
        const QRect menus =
            dlg.ContextMenu()->geometry().united(dlg.RecentMenu()->geometry()).adjusted(-4, -4, 4, 4);
        const qreal r = all.devicePixelRatio();
        all.copy(QRectF(QPointF(menus.topLeft()) * r, QSizeF(menus.size()) * r).toRect())
            .save(QDir(g_dir).filePath(QStringLiteral("menu.png")));
        dlg.RecentMenu()->hide();
        dlg.ContextMenu()->hide();
        dlg.OpenRecentProfile(gone);
        dlg.m_page1.m_cbGap->setCurrentIndex(dlg.m_page1.m_cbGap->currentIndex() == 0 ? 1 : 0);
        dlg.reject();
        boxes = collect.boxes;
    }
    for (const auto& [message, question] : boxes)
        ShootMessage(&dlg, message, QStringLiteral("message-%1").arg(++n), question);

    OpenFailure why;
    why.error = OpenError::NoPermission;
    why.systemText = QStringLiteral("Permission denied");
    why.fix = AccessFix::JoinGroup;
    why.fixName = QStringLiteral("dialout");
    for (const Operation op : {Operation::Read, Operation::Write}) {
        for (const Cause cause : {Cause::Ok, Cause::OpenFailed, Cause::SendFailed, Cause::NoReply,
                                  Cause::ShortReply, Cause::BadMagic, Cause::BadCrc}) {
            if (const auto message = MessageFor(op, Outcome{cause, why, false, 0, {}}))
                ShootMessage(&dlg, *message, QStringLiteral("message-%1").arg(++n));
        }
    }
    ShootStation();
    return 0;
}
