#include "tolvarDlg.h"

#include "AboutDlg.h"
#include "ExchangeGuard.h"
#include "DlgUnits.h"
#include "Ending.h"
#include "PortCombo.h"
#include "PortWatcher.h"
#include "Profile.h"
#include "SafeOutput.h"
#include "Reporter.h"
#include "TabCtrl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTabBar>
#include <QGroupBox>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>


#include <array>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Our artwork is PNG. Naming the format keeps the image reader from loading every image
// plugin (and libjpeg) to ask each whether it reads the file, which slowed start-up.
QPixmap LoadPng(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}
} // namespace

QIcon LoadAppIcon(bool large) {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 256}) {
        if (size <= 48 || large)
            icon.addPixmap(LoadPng(QStringLiteral(":/tolvar-%1.png").arg(size)));
    }
    return icon;
}

CtolvarDlg::CtolvarDlg(const QStringList& extraPorts, QWidget* parent)
    : QDialog(parent), m_hIcon(LoadAppIcon()), m_guard(this) {
    OnInitDialog(extraPorts);
}

// The pages are members: they leave the tab control before the window's children are deleted.
CtolvarDlg::~CtolvarDlg() = default;

bool CtolvarDlg::OnInitDialog(const QStringList& extraPorts) {
    setWindowTitle(tr("串口CAN总线配置工具"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(Du(258), Du(268));
    setWindowIcon(m_hIcon);

    // Template order is the tab order. OK and Cancel stay hidden: Enter and Escape end the program.
    auto* ok = new QPushButton(tr("确定"), this);
    ok->setGeometry(DuRect(159, 115, 50, 14));
    ok->hide();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton(tr("取消"), this);
    cancel->setGeometry(DuRect(179, 121, 50, 14));
    cancel->hide();
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* portLabel = new QLabel(tr("串口号："), this);
    portLabel->setGeometry(DuRect(13, 59, 32, 8));
    auto* group = new QGroupBox(this);
    group->setGeometry(DuRect(6, 44, 246, 33));
    m_cbPort = new CPortCombo(this);
    m_cbPort->setGeometry(DuCombo(43, 56, 66));
    m_btnRead = new QPushButton(tr("读出配置(&R)"), this);
    m_btnRead->setGeometry(DuRect(117, 54, 59, 18));
    m_btnRead->setAutoDefault(false);
    m_btnWrite = new QPushButton(tr("写入配置(&W)"), this);
    m_btnWrite->setGeometry(DuRect(185, 54, 59, 18));
    m_btnWrite->setAutoDefault(false);
    m_tab = new CTabCtrl(this);
    m_tab->setGeometry(DuRect(5, 85, 250, 179));
    auto* banner = new QLabel(this);
    banner->setGeometry(DuRect(0, 0, 258, 39));
    // The banner carries the title, so each language has its own.
    banner->setPixmap(LoadPng(tr(":/banner.png", "resource path of the banner in this language")));
    banner->setScaledContents(true);
    group->lower();

    m_tab->InsertItem(0, tr("   转换参数   "));
    m_tab->InsertItem(1, tr("   串口参数   "));
    m_tab->InsertItem(2, tr("   CAN 参数   "));

    m_page1.Create(m_tab);
    m_page2.Create(m_tab);
    m_page3.Create(m_tab);
    const int w = m_tab->width();
    const int h = m_tab->height();
    for (QWidget* page : std::array<QWidget*, 3>{&m_page1, &m_page2, &m_page3})
        page->setGeometry(1, 23, w - 5, h - 25);

    m_tab->SetCurSel(0);
    OnSelchangeTab();

    // Filled last: the system's list may still be on its way (PrefetchSerialPorts). From then on
    // it follows the adapters as they come and go.
    m_cbPort->addItem(tr("请选择端口"), QString());
    auto* ports = new PortWatcher(this);
    ports->Start();
    static_cast<CPortCombo*>(m_cbPort)->FollowPorts(ports, extraPorts);
    m_cbPort->setCurrentIndex(0);

    // Beside the designed window: profiles and the About box, by key and on the window's own menu.
    m_menu = new QMenu(this);
    QAction* open = m_menu->addAction(tr("打开配置文件(&O)..."), this, &CtolvarDlg::OnOpenProfile);
    open->setShortcut(QKeySequence::Open);
    QAction* save = m_menu->addAction(tr("保存配置文件(&S)..."), this, &CtolvarDlg::OnSaveProfile);
    save->setShortcut(QKeySequence::Save);
    m_recentMenu = m_menu->addMenu(tr("最近的配置文件"));
    // Filled as the menu opens: the settings file is read then, not at start.
    connect(m_menu, &QMenu::aboutToShow, this, &CtolvarDlg::FillRecentMenu);
    m_menu->addAction(tr("生产工位(&P)..."), this, &CtolvarDlg::OnProductionStation);
    m_menu->addSeparator();
    m_menu->addAction(tr("关于 tolvar(&A)..."), this, [this] { OnSysCommand(kIdmAboutBox); });
    addAction(open);
    addAction(save);

    connect(m_btnRead, &QPushButton::clicked, this, &CtolvarDlg::OnReadConfig);
    connect(m_btnWrite, &QPushButton::clicked, this, &CtolvarDlg::OnWriteConfig);
    connect(m_tab, &CTabCtrl::selChange, this, &CtolvarDlg::OnSelchangeTab);
    // Only the user's choice reads; selecting by program does not.
    connect(m_cbPort, &QComboBox::activated, this, &CtolvarDlg::OnSelchangePort);
    m_cbPort->setFocus();
    KeepPages();
    return true;
}

QStringList CtolvarDlg::PageState() const {
    QStringList state;
    for (const QWidget* page : std::array<const QWidget*, 3>{&m_page1, &m_page2, &m_page3}) {
        for (const QWidget* w : page->findChildren<QWidget*>()) {
            if (const auto* list = qobject_cast<const QComboBox*>(w))
                state << QStringLiteral("%1 %2").arg(list->currentIndex()).arg(list->currentText());
            else if (const auto* edit = qobject_cast<const QLineEdit*>(w))
                state << edit->text();
            else if (const auto* box = qobject_cast<const QCheckBox*>(w))
                state << (box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
    return state;
}

void CtolvarDlg::done(int result) {
    if (PagesChanged() &&
        !AskYesNo(this, Message{tr("配置已修改，尚未写入模块或保存。确定退出吗？"), NoticeCaption(), MsgIcon::Question}))
        return;
    QDialog::done(result);
}

void CtolvarDlg::OnSelchangeTab() {
    const int current = m_tab->GetCurSel();
    const std::array<QWidget*, 3> pages{&m_page1, &m_page2, &m_page3};
    if (current < 0 || current >= static_cast<int>(pages.size()))
        return;
    for (int i = 0; i < static_cast<int>(pages.size()); ++i)
        pages[static_cast<std::size_t>(i)]->setVisible(i == current);
}

QString CtolvarDlg::SelectedPort() const {
    const int index = m_cbPort->currentIndex();
    return index < 0 ? QString() : m_cbPort->itemData(index).toString();
}

void CtolvarDlg::RunPortIo(const std::function<void()>& io, const Cancel* stop) {
    m_guard.RunOnWorker(io, stop);
}

void CtolvarDlg::OnReadConfig() {
    RunExchange(Operation::Read);
}

void CtolvarDlg::OnWriteConfig() {
    RunExchange(Operation::Write);
}

void CtolvarDlg::RunExchange(Operation operation) {
    const auto pages = Pages();
    std::optional<Outcome> outcome;
    const bool ran = m_guard.Run([&](const ExchangeGuard::Io& io) {
        outcome = operation == Operation::Read ? ReadPages(SelectedPort(), pages, io.run)
                                               : WritePages(SelectedPort(), pages, io.run);
    });
    if (!ran || !outcome)
        return;
    if (outcome->cause == Cause::Ok)
        KeepPages();
    if (const auto message = MessageFor(operation, *outcome))
        ShowMessage(this, *message);
}

void CtolvarDlg::OnSelchangePort() {
    const int index = m_cbPort->currentIndex();
    if (index >= 0 && !m_cbPort->itemData(index).toString().isEmpty())
        OnReadConfig();
}

void CtolvarDlg::OnSysCommand(unsigned nID) {
    if ((nID & kSysCommandMask) == kIdmAboutBox) {
        CAboutDlg about(this);
        about.exec();
    }
}

namespace {
const char* const kProfileFilter = QT_TRANSLATE_NOOP("CtolvarDlg", "tolvar 配置文件 (*.json)");
static_assert(profile::kMaxBytes == 1 << 20, "the message below names the limit");
} // namespace

bool CtolvarDlg::OpenProfile(const QString& path) {
    const auto fail = [this, &path](const QString& why) {
        ShowMessage(this, Message{tr("无法打开配置文件 %1：\n%2").arg(safe::Printable(path), why), NoticeCaption(),
                                  MsgIcon::Error});
        return false;
    };
    // Off the window's thread: a FIFO waits for its writer, and the window paints meanwhile. A
    // quit ends the wait at once.
    profile::Source source;
    profile::Parsed parsed;
    const Cancel wake;
    RunPortIo(
        [&] {
            source = profile::ReadFile(path, wake.WakeFd());
            if (source.text)
                parsed = profile::FromJson(*source.text);
        },
        &wake);
    if (source.cancelled)
        return false;
    if (source.tooLarge)
        return fail(tr("文件超过 1 MiB，不是配置文件"));
    if (!source.text)
        return fail(source.error);
    if (!parsed.config) {
        // A box taller than the screen hides its own button: the first errors, and how many more.
        QStringList shown = parsed.errors.mid(0, kShownProfileErrors);
        if (parsed.errors.size() > kShownProfileErrors)
            shown << tr("……另有 %1 处错误").arg(parsed.errors.size() - kShownProfileErrors);
        return fail(shown.join(u'\n'));
    }
    const auto pages = Pages();
    LoadPages(pages, *parsed.config);
    KeepPages();
    m_memory.Used(path);
    return true;
}

bool CtolvarDlg::SaveProfile(const QString& path) {
    const auto pages = Pages();
    const std::optional<ModuleConfig> config = StorePages(pages);
    if (!config || !WriteProfile(path, *config))
        return false;
    KeepPages();
    m_memory.Used(path);
    return true;
}

void CtolvarDlg::OpenRecentProfile(const QString& path) {
    struct stat st {};
    if (::stat(safe::NativeName(path).constData(), &st) != 0 && errno == ENOENT) {
        m_memory.Forget(path);
        ShowMessage(this, Message{tr("配置文件 %1 已不存在，已从最近的配置文件中删除。").arg(safe::Printable(path)), NoticeCaption(),
                                  MsgIcon::Exclamation});
        return;
    }
    OpenProfile(path);
}

void CtolvarDlg::FillRecentMenu() {
    m_recentMenu->clear();
    const QStringList recent = m_memory.Recent();
    for (int i = 0; i < recent.size(); ++i) {
        const QString path = recent[i];
        QString shown = safe::Printable(path);
        shown.replace(u'&', QStringLiteral("&&"));
        m_recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown), this,
                                [this, path] { OpenRecentProfile(path); });
    }
    m_recentMenu->setEnabled(!recent.isEmpty());
}

QString CtolvarDlg::StartFolder() {
    const QString folder = m_memory.LastFolder();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

bool CtolvarDlg::WriteProfile(const QString& path, const ModuleConfig& config) {
    // The same save as tolvarctl's -o: checked writes before the rename, and no link or file of
    // another user followed or replaced in a shared folder.
    if (const QString why = safe::Save(path, profile::ToText(config)); !why.isEmpty()) {
        ShowMessage(this, Message{tr("无法保存配置文件 %1：\n%2").arg(safe::Printable(path), why), NoticeCaption(),
                                  MsgIcon::Error});
        return false;
    }
    return true;
}

void CtolvarDlg::OnOpenProfile() {
    const QString path =
        QFileDialog::getOpenFileName(this, tr("打开配置文件"), StartFolder(), tr(kProfileFilter));
    if (!path.isEmpty())
        OpenProfile(path);
}

void CtolvarDlg::OnSaveProfile() {
    // A refusal comes before the file is asked for, as it would before a write. The dialog is
    // modal, so what was stored is still what the pages show once a file is chosen.
    const auto pages = Pages();
    const std::optional<ModuleConfig> config = StorePages(pages);
    if (!config)
        return;
    QString path = QFileDialog::getSaveFileName(this, tr("保存配置文件"), StartFolder(), tr(kProfileFilter));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    if (WriteProfile(path, *config)) {
        KeepPages();
        m_memory.Used(path);
    }
}

void CtolvarDlg::OnProductionStation() {
    // The record names a profile file and its SHA-256: the station starts from one saved.
    const auto pages = Pages();
    const std::optional<ModuleConfig> config = StorePages(pages);
    if (!config)
        return;
    QString path = QFileDialog::getSaveFileName(this, tr("将当前配置保存为生产工位的配置文件"), StartFolder(),
                                                tr(kProfileFilter));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".json");
    if (!WriteProfile(path, *config))
        return;
    KeepPages();
    m_memory.Used(path);
    // A program of its own: the station outlives this window and ends by its own signals.
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--station"), path}))
        ShowMessage(this, Message{tr("无法启动生产工位。"), NoticeCaption(), MsgIcon::Error});
}

void CtolvarDlg::contextMenuEvent(QContextMenuEvent* event) {
    // Controls keep their own menus, or none; the banner and the window's background offer ours.
    for (QWidget* w = childAt(event->pos()); w != nullptr && w != this; w = w->parentWidget()) {
        if (qobject_cast<QAbstractButton*>(w) != nullptr || qobject_cast<QComboBox*>(w) != nullptr ||
            qobject_cast<QLineEdit*>(w) != nullptr || qobject_cast<QTabBar*>(w) != nullptr)
            return;
    }
    m_menu->popup(event->globalPos());
}

void CtolvarDlg::keyPressEvent(QKeyEvent* event) {
    // Enter ends the program unless a push button has the focus, which it then clicks.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button != nullptr && button->isVisible()) {
            button->click();
            return;
        }
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
