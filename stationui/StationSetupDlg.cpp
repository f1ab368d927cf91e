/*
 * Builds a form from a starting request and turns its fields back into a request that can run a
 * station. The profile path is read and parsed into m_base, which refills the list of keys, and
 * ShowNext then works out the coming value from m_base, the numbering fields and the state file.
 * Checked ports live in m_checked and not in the list widget, because the list is rebuilt at each
 * change the watcher reports. StartStation builds the setup, starts a window on it and keeps that
 * window until TakeWindow hands it over.
 */
#include "StationSetupDlg.h"

#include "Ending.h"
#include "PortList.h"
#include "PortWatcher.h"
#include "Profile.h"
#include "SafeOutput.h"
#include "StationWnd.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Laying the field out in box also makes box its parent, whatever parent it was created with. The
// connection has box as its context, so browse is no longer called once the box is gone.
QWidget* WithBrowse(QWidget* parent, QLineEdit* field, const std::function<void()>& browse) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto* button = new QPushButton(QCoreApplication::translate("CStationSetupDlg", "浏览..."), box);
    row->addWidget(field, 1);
    row->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, box, browse);
    return box;
}

} // namespace

CStationSetupDlg::CStationSetupDlg(const StationRequest& start, QWidget* parent)
    : QDialog(parent), m_probeIntervalMs(start.probeIntervalMs) {
    setWindowTitle(tr("生产工位设置"));
    m_profile = new QLineEdit(start.profilePath, this);
    m_profile->setAccessibleName(tr("配置文件"));
    m_decoded = new QPlainTextEdit(this);
    m_decoded->setReadOnly(true);
    m_decoded->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont)); // the columns of tolvarctl show
    m_decoded->setAccessibleName(tr("配置内容"));
    m_ports = new QListWidget(this);
    m_ports->setAccessibleName(tr("端口"));
    m_adapters = new QCheckBox(tr("每个插入的 USB 适配器"), this);
    m_adapters->setChecked(start.adapters);
    m_key = new QComboBox(this);
    m_key->setAccessibleName(tr("编号字段"));
    m_start = new QLineEdit(this);
    m_start->setAccessibleName(tr("起始值"));
    m_step = new QLineEdit(QStringLiteral("1"), this);
    m_step->setAccessibleName(tr("步长"));
    m_next = new QLabel(this);
    m_next->setAccessibleName(tr("下一个值"));
    m_log = new QLineEdit(start.logFile, this);
    m_log->setAccessibleName(tr("记录文件"));
    m_state = new QLineEdit(start.stateFile, this);
    m_state->setAccessibleName(tr("状态文件"));
    m_state->setPlaceholderText(tr("记录文件名加 .state"));
    m_labels = new QCheckBox(tr("需要扫描标签"), this);
    m_labels->setChecked(start.labels);
    m_problem = new QLabel(this);
    m_problem->setWordWrap(true);
    m_problem->setAccessibleName(tr("问题"));
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    // Must be set before FillPorts below, which takes the check marks from it.
    m_checked = start.ports;
    // Only the first assignment is shown, as the form has one row for numbering. One that does not
    // parse leaves the default fields, and its reason is not shown.
    if (!start.assign.isEmpty()) {
        QString why;
        if (const std::optional<station::Assign> a = station::ParseAssign(start.assign.constFirst(), why)) {
            m_start->setText(QStringLiteral("0x%1").arg(a->start, 0, 16));
            m_step->setText(QString::number(a->step));
            // Added as text without data, so Request sees no numbering yet. ShowProfile reads this
            // text as the current key and selects the matching entry when it refills the list from
            // a usable profile.
            m_key->addItem(a->key);
        }
    }

    auto* numbering = new QHBoxLayout;
    numbering->addWidget(m_key, 2);
    numbering->addWidget(new QLabel(tr("起始"), this));
    numbering->addWidget(m_start, 1);
    numbering->addWidget(new QLabel(tr("步长"), this));
    numbering->addWidget(m_step, 1);
    auto* form = new QFormLayout;
    form->addRow(tr("配置文件:"), WithBrowse(this, m_profile, [this] {
                     const QString path = QFileDialog::getOpenFileName(this, tr("选择配置文件"), m_profile->text(),
                                                                       tr("配置文件 (*.json);;所有文件 (*)"));
                     // A cancelled file dialog returns an empty path; the field then keeps what it
                     // had.
                     if (!path.isEmpty())
                         m_profile->setText(path);
                 }));
    form->addRow(QString(), m_decoded);
    form->addRow(tr("端口:"), m_ports);
    form->addRow(QString(), m_adapters);
    form->addRow(tr("编号:"), numbering);
    form->addRow(QString(), m_next);
    form->addRow(tr("记录文件:"), WithBrowse(this, m_log, [this] {
                     // Without DontConfirmOverwrite the dialog would ask about replacing the file
                     // whenever an existing record is picked.
                     const QString path = QFileDialog::getSaveFileName(this, tr("选择记录文件"), m_log->text(),
                                                                       tr("记录 (*.jsonl);;所有文件 (*)"), nullptr,
                                                                       QFileDialog::DontConfirmOverwrite);
                     if (!path.isEmpty())
                         m_log->setText(path);
                 }));
    form->addRow(tr("状态文件:"), m_state);
    form->addRow(QString(), m_labels);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* startButton = buttons->addButton(tr("开始"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel)->setText(tr("取消"));
    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(m_problem);
    column->addWidget(buttons);
    // The dialog closes only when the station has started. A refusal leaves it open with the
    // reason in m_problem and the fields as they were.
    connect(startButton, &QPushButton::clicked, this, [this] {
        if (StartStation())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The edits are connected after the starting values are set, so none of those values sets off
    // ShowProfile or ShowNext before the form is complete. The explicit ShowProfile call further
    // down does the first pass.
    connect(m_profile, &QLineEdit::textChanged, this, [this] { ShowProfile(); });
    for (QLineEdit* e : {m_start, m_step, m_log, m_state})
        connect(e, &QLineEdit::textChanged, this, [this] { ShowNext(); });
    connect(m_key, &QComboBox::currentTextChanged, this, [this] { ShowNext(); });
    connect(m_ports, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const QString path = item->data(Qt::UserRole).toString();
        // Removing first keeps a path from being held twice when its item changes while already
        // checked. A port checked again moves to the end, so the list is in the order of checking.
        m_checked.removeAll(path);
        if (item->checkState() == Qt::Checked)
            m_checked << path;
    });

    // The live port list: ports come and go while the set-up is open.
    m_watcher = std::make_unique<PortWatcher>();
    m_watcher->Start();
    connect(m_watcher.get(), &PortWatcher::changed, this, [this] { FillPorts(); });
    FillPorts();
    ShowProfile();
    // A signal ends the set-up unasked, as it ends the station.
    if (ending::Asked().WakeFd() >= 0) {
        auto* signalled = new QSocketNotifier(ending::Asked().WakeFd(), QSocketNotifier::Read, this);
        connect(signalled, &QSocketNotifier::activated, this, [this, signalled] {
            // Nothing here reads the descriptor, so it may stay readable; a notifier left enabled
            // would then fire again and again.
            signalled->setEnabled(false);
            reject();
        });
    }
    resize(640, 720);
}

// Defined here because the header only forward-declares PortWatcher and CStationWnd, and
// unique_ptr needs the complete types to delete them.
CStationSetupDlg::~CStationSetupDlg() = default;

void CStationSetupDlg::FillPorts() {
    // Setting an item's data or check state emits itemChanged, whose handler edits m_checked.
    // Unblocked, an item not yet checked would remove its own path from m_checked before the check
    // mark is read from it, and the user's choice would be lost.
    const QSignalBlocker quiet(m_ports);
    m_ports->clear();
    QStringList listed;
    for (const PortEntry& p : m_watcher->Ports()) {
        // The by-id name is preferred, then the by-path one; with neither, the item shows the bare
        // device path. A by-id name ending in usb-Adapter_A1-if00-port0 on /dev/ttyUSB0 is listed
        // as "Adapter_A1  (/dev/ttyUSB0)".
        const QString name = p.byId.isEmpty() ? p.byPath : p.byId;
        auto* item = new QListWidgetItem(name.isEmpty() ? p.path : QStringLiteral("%1  (%2)").arg(ShortPortName(p.path, name), p.path), m_ports);
        // The handler of itemChanged finds the port by this data, as the visible text may hold
        // more than the path.
        item->setData(Qt::UserRole, p.path);
        item->setToolTip(p.tooltip);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_checked.contains(p.path) ? Qt::Checked : Qt::Unchecked);
        listed << p.path;
    }
    // Ports named on the command line that the list does not show (a pty, a link) stay choosable.
    for (const QString& path : m_checked) {
        if (listed.contains(path))
            continue;
        auto* item = new QListWidgetItem(path, m_ports);
        item->setData(Qt::UserRole, path);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
}

// Runs at each change of the path, so a half-typed path passes through here too. It leaves by way
// of ShowNext in every case, to bring the next value in line with the new m_base.
void CStationSetupDlg::ShowProfile() {
    // Dropped before anything can fail: with m_base empty, ShowNext clears its line and shows no
    // value worked out from the previous profile.
    m_base.reset();
    const QString path = m_profile->text();
    if (path.isEmpty()) {
        m_decoded->setPlainText(QString());
        ShowNext();
        return;
    }
    const profile::Source source = profile::ReadFile(path, ending::Asked().WakeFd());
    // Both failures leave m_key alone, so the chosen key survives until a usable profile is named
    // again.
    if (!source.text) {
        m_decoded->setPlainText(tr("无法读取配置文件：%1").arg(source.error));
    } else if (const profile::Parsed parsed = profile::FromJson(*source.text); !parsed.config) {
        m_decoded->setPlainText(tr("配置文件有 %1 个错误，不能使用：").arg(parsed.errors.size()) + u'\n' +
                                parsed.errors.join(u'\n'));
    } else {
        m_base = parsed.config;
        m_decoded->setPlainText(profile::Describe(*m_base).join(u'\n'));
        const QString key = m_key->currentText();
        // Clearing and refilling would emit currentTextChanged for passing selections, each one
        // running ShowNext and its read of the state file. The single call at the end replaces
        // them.
        const QSignalBlocker quiet(m_key);
        m_key->clear();
        // The entry for no numbering carries an empty string as data, which is how Request
        // recognises it. It must stay first, because index 0 is the fallback below.
        m_key->addItem(tr("(不编号)"), QString());
        // Only fields whose decoded value is a string are offered for numbering.
        for (const profile::Field& f : profile::Decode(*m_base))
            if (f.value.isString())
                m_key->addItem(f.key, f.key);
        // The old key is searched in the data, not the text. If the new profile lacks it, findData
        // gives -1 and numbering falls back to none.
        const int at = m_key->findData(key);
        m_key->setCurrentIndex(at >= 0 ? at : 0);
    }
    ShowNext();
}

// Collects the fields without checking them; ShowNext and StartStation do that. The probe interval
// has no field and passes through from the starting request.
StationRequest CStationSetupDlg::Request() const {
    StationRequest r;
    r.profilePath = m_profile->text();
    r.ports = m_checked;
    r.adapters = m_adapters->isChecked();
    // A numbering is written in the form ParseAssign reads: key can.tx_id, start 0x100 and step 1
    // give "can.tx_id=0x100:1". The three values are filled in by one arg call, so a percent sign
    // in one of them is not taken for a place marker.
    const QString key = m_key->currentData().toString();
    if (!key.isEmpty())
        r.assign << QStringLiteral("%1=%2:%3").arg(key, m_start->text().trimmed(), m_step->text().trimmed());
    r.logFile = m_log->text();
    r.stateFile = m_state->text();
    r.labels = m_labels->isChecked();
    r.probeIntervalMs = m_probeIntervalMs;
    r.complete = true;
    return r;
}

// Previews the value the station would write first, and changes nothing on disk. Without a usable
// profile or a key the line is blank; otherwise it shows the value or the reason there is none.
void CStationSetupDlg::ShowNext() {
    const StationRequest r = Request();
    if (!m_base || r.assign.isEmpty()) {
        m_next->setText(QString());
        return;
    }
    QString why;
    const std::optional<station::Assign> a = station::ParseAssign(r.assign.constFirst(), why);
    if (!a) {
        m_next->setText(why);
        return;
    }
    // What the state file holds, as the station will read it.
    quint64 reserved = 0;
    // A state file named by the user wins. Otherwise its name comes from the record: run.jsonl
    // gives run.jsonl.state. With neither, there is no file to read and reserved stays 0.
    const QString statePath = !r.stateFile.isEmpty() ? r.stateFile : r.logFile.isEmpty() ? QString() : r.logFile + QStringLiteral(".state");
    if (!statePath.isEmpty()) {
        const profile::Source text = profile::ReadFile(statePath);
        // A state file that cannot be read, such as one not made yet, is no error here: the
        // preview goes on with reserved at 0.
        if (text.text) {
            const std::optional<station::State> kept = station::ParseState(*text.text, why);
            if (!kept) {
                m_next->setText(tr("状态文件 %1：%2").arg(safe::Printable(statePath), why));
                return;
            }
            // The kept state must belong to the same numbering. Its reserved count means nothing
            // for another one, so the preview stops with the difference.
            if (const QString differs = station::Mismatch(kept->assigns, {*a}); !differs.isEmpty()) {
                m_next->setText(tr("状态文件 %1 属于另一个编号：%2").arg(safe::Printable(statePath), differs));
                return;
            }
            reserved = kept->reserved;
        }
    }
    const station::Applied next = station::Apply(*m_base, {*a}, reserved);
    m_next->setText(next.config ? tr("下一个值：%1").arg(ShownValues(next.values)) : next.error);
}

// Goes from the cheapest check to the real start: ports, then the setup, then Begin on a new
// window. The first refusal ends it with its reason in m_problem.
bool CStationSetupDlg::StartStation() {
    StationRequest r = Request();
    if (r.ports.isEmpty() && !r.adapters) {
        m_problem->setText(tr("请选择至少一个端口，或每个 USB 适配器。"));
        return false;
    }
    QString why;
    QStringList errors;
    const std::optional<station::Setup> setup = BuildStationSetup(r, why, errors);
    if (!setup) {
        m_problem->setText(errors.isEmpty() ? why : why + u'\n' + errors.join(u'\n'));
        return false;
    }
    // Held locally until Begin agrees, so a refused window is destroyed on return and m_window
    // never holds one that did not start.
    auto window = std::make_unique<CStationWnd>(*setup);
    if (const QString refused = window->Begin(); !refused.isEmpty()) {
        m_problem->setText(refused);
        return false;
    }
    m_problem->clear();
    m_window = std::move(window);
    return true;
}

// Hands over ownership; a second call returns null unless another start has succeeded in between.
std::unique_ptr<CStationWnd> CStationSetupDlg::TakeWindow() {
    return std::move(m_window);
}
