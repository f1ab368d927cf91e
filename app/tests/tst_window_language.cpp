// The window in the language the environment asks for, as a user starts it. CTest runs this
// program once per language and scale; TOLVAR_TEST_LANGUAGE names the language the environment
// should give ("en", "zh" or "zh_TW"), and QT_SCALE_FACTOR the scale.
#include "AboutDlg.h"
#include "CaptureReporter.h"
#include "Dlg_page_1.h"
#include "EditHexInput.h"
#include "FormRules.h"
#include "Language.h"
#include "PortCombo.h"
#include "TabCtrl.h"
#include "Wording.h"
#include "tolvarDlg.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTimer>
#include <QtTest>

namespace {

const QString kById = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K4XJ%1-if00-port0");

bool HasCjk(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // CJK radicals to unified ideographs (with the CJK punctuation), compatibility ideographs,
        // full-width forms such as "，" and "："
        if ((u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

// The text as drawn: a mnemonic's "&" takes no room.
QString Drawn(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    return text.replace(u'\x01', u'&');
}

// Every text a window shows, tooltips included.
QStringList TextsOf(QWidget* window) {
    QStringList texts{window->windowTitle(), window->toolTip()};
    for (QWidget* w : window->findChildren<QWidget*>()) {
        texts << w->toolTip();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            texts << button->text();
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < list->count(); ++i)
                texts << list->itemText(i) << list->itemData(i, Qt::ToolTipRole).toString();
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < bar->count(); ++i)
                texts << bar->tabText(i) << bar->tabToolTip(i);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            texts << edit->text() << edit->placeholderText();
        }
    }
    return texts;
}

QString Where(QWidget* w) {
    QString path;
    for (QWidget* p = w; p != nullptr; p = p->parentWidget())
        path.prepend(QString::fromLatin1(p->metaObject()->className()) + u'/');
    return path;
}

// Each text against the room its control gives it, and each control inside its parent and clear
// of its siblings. Widgets hidden on purpose (the hidden OK and Cancel, the dual filter fields)
// are left out.
QStringList FitFaults(QWidget* window) {
    QStringList faults;
    const auto need = [&faults](QWidget* w, const QString& text, int room) {
        const int width = w->fontMetrics().horizontalAdvance(Drawn(text));
        if (width > room)
            faults
                << QStringLiteral("%1 \"%2\" needs %3 px, has %4").arg(Where(w), text).arg(width).arg(room);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isHidden())
            continue;
        QStyle* style = w->style();
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->pixmap().isNull()) {
            // A box's sentences wrap: they must fit in the height they were given.
            if (!label->wordWrap())
                need(w, label->text(), label->contentsRect().width());
            else if (label->heightForWidth(label->width()) > label->height())
                faults << QStringLiteral("%1 \"%2\" needs %3 px high, has %4")
                              .arg(Where(w), label->text())
                              .arg(label->heightForWidth(label->width()))
                              .arg(label->height());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            need(w, button->text(),
                 style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width());
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            need(w, box->text(), style->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width());
        } else if (auto* list = qobject_cast<QComboBox*>(w)) {
            QStyleOptionComboBox option;
            option.initFrom(list);
            // The closed box draws its text one pixel in from the field's left edge, clipped to it.
            const QRect field =
                style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
            const int room = field.width() - 1;
            if (auto* ports = qobject_cast<CPortCombo*>(list)) {
                need(w, ports->ShownText(), room);
            } else {
                for (int i = 0; i < list->count(); ++i)
                    need(w, list->itemText(i), room);
            }
        } else if (auto* bar = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < bar->count(); ++i)
                need(w, bar->tabText(i), bar->tabRect(i).width());
            if (bar->count() > 0 && bar->tabRect(bar->count() - 1).right() >= bar->width())
                faults << Where(w) + QStringLiteral(" tabs wider than the tab control");
        }
        QWidget* parent = w->parentWidget();
        if (parent != nullptr && !w->isWindow() && !parent->rect().contains(w->geometry()))
            faults << QStringLiteral("%1 reaches out of its parent").arg(Where(w));
    }
    // Labels and check boxes must not run into a neighbour with their text (their boxes may: the
    // template's do). The group box only frames the port row.
    QList<QWidget*> parents = window->findChildren<QWidget*>();
    parents << window;
    for (QWidget* parent : parents) {
        QList<QWidget*> kids;
        for (QWidget* kid : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!kid->isHidden() && !kid->isWindow() && qobject_cast<QGroupBox*>(kid) == nullptr)
                kids << kid;
        }
        for (QWidget* a : kids) {
            if (qobject_cast<QLabel*>(a) == nullptr && qobject_cast<QCheckBox*>(a) == nullptr)
                continue;
            // Left-aligned: the text takes the box's left part, up to its last inked pixel (a
            // full-width colon leaves the right half of its advance blank).
            const int used =
                qobject_cast<QLabel*>(a) != nullptr
                    ? a->fontMetrics().boundingRect(Drawn(static_cast<QLabel*>(a)->text())).right() + 1
                    : a->sizeHint().width();
            const QRect text(a->pos(), QSize(std::min(used, a->width()), a->height()));
            for (QWidget* b : kids) {
                if (a != b && text.intersects(b->geometry()))
                    faults << QStringLiteral("%1 overlaps %2").arg(Where(a), Where(b));
            }
        }
    }
    return faults;
}

// Runs ShowMessage's real box and reads what it says, buttons included, instead of a person.
QStringList TextsOfTheRealBox(QWidget* owner, const Message& message, bool question = false) {
    QStringList texts;
    QTimer::singleShot(0, owner, [&texts] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        texts << box->windowTitle() << box->text() << box->informativeText() << box->detailedText();
        for (QAbstractButton* button : box->buttons())
            texts << button->text();
        box->done(0);
    });
    if (question)
        AskYesNo(owner, message);
    else
        ShowMessage(owner, message);
    return texts;
}

// The real box of a message or question, up on the screen, against the same fit rules; its details
// opened where it has them.
QStringList FaultsOfTheRealBox(QWidget* owner, const Message& message, bool question) {
    QStringList faults{QStringLiteral("no box came up for ") + message.text};
    QTimer::singleShot(0, owner, [&faults] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr)
            return;
        faults.clear();
        if (!QTest::qWaitForWindowExposed(box))
            faults << QStringLiteral("box not shown");
        // Details open, where there are any: hidden, their parts have no room to be judged by.
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QMessageBox::ActionRole) {
                button->click(); // "Show Details..."
                // The box lays itself out again on the layout requests the click posted.
                for (int round = 0; round < 3; ++round)
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
        }
        faults << FitFaults(box);
        box->done(0);
    });
    if (question)
        AskYesNo(owner, message);
    else
        ShowMessage(owner, message);
    return faults;
}

// The window's new boxes: an open failure with its cause, fix and details, the close question and
// a recent profile that is gone.
QList<std::pair<Message, bool>> NewBoxes(CtolvarDlg& dlg) {
    QList<std::pair<Message, bool>> boxes;
    OpenFailure why{OpenError::NoPermission, 0, {}, QStringLiteral("Permission denied")};
    for (const auto& [fix, name] : {std::pair{AccessFix::JoinGroup, QStringLiteral("dialout")},
                                    std::pair{AccessFix::OnlyRoot, QString()},
                                    std::pair{AccessFix::OnlyRoot, QStringLiteral("someone")}}) {
        why.fix = fix;
        why.fixName = name;
        for (const Operation op : {Operation::Read, Operation::Write})
            boxes.append({*MessageFor(op, Outcome{Cause::OpenFailed, why, false, 0, {}}), false});
    }
    const OpenFailure held{OpenError::Busy, 4711, QStringLiteral("minicom"), QStringLiteral("lock file")};
    boxes.append({*MessageFor(Operation::Write, Outcome{Cause::OpenFailed, held, false, 0, {}}), false});
    CaptureReporter capture;
    dlg.m_page1.m_cbGap->setCurrentIndex(dlg.m_page1.m_cbGap->currentIndex() == 0 ? 1 : 0);
    dlg.reject();
    dlg.OpenRecentProfile(QStringLiteral("/no/such/folder/profile-that-is-gone.json"));
    for (const auto& asked : capture.asked)
        boxes.append({asked.message, true});
    for (const auto& shown : capture.shown)
        boxes.append({shown.message, false});
    return boxes;
}

} // namespace

class TstWindowLanguage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void textsFitTheirControls();
    void englishWindowHasNoChineseLeft();
    void wordingOfEachLanguage();
    void portListTellsLongPathsApart();

private:
    UiLanguage m_language = UiLanguage::Chinese;
    bool m_english = false;
};

void TstWindowLanguage::initTestCase() {
    // As the program starts: its translators, then its font.
    m_language = InstallTranslators(*qApp).language;
    QApplication::setFont(WindowFont(m_language));
    m_english = m_language == UiLanguage::English;
    const QString expected = qEnvironmentVariable("TOLVAR_TEST_LANGUAGE");
    const QHash<QString, UiLanguage> languages{{QStringLiteral("en"), UiLanguage::English},
                                               {QStringLiteral("zh"), UiLanguage::Chinese},
                                               {QStringLiteral("zh_TW"), UiLanguage::TraditionalChinese}};
    QVERIFY2(languages.contains(expected), "TOLVAR_TEST_LANGUAGE is en, zh or zh_TW");
    QCOMPARE(m_language, languages.value(expected));
    // The font the layout is drawn for is there, not a fallback.
    QCOMPARE(QFontInfo(QApplication::font()).family(), WindowFont(m_language).family());
}

void TstWindowLanguage::textsFitTheirControls() {
    CtolvarDlg dlg({kById.arg(2), kById.arg(3)});
    dlg.m_cbPort->setCurrentIndex(dlg.m_cbPort->count() - 1);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QStringList faults = FitFaults(&dlg);
    // The custom mask enables the mask fields; dual filters show their pairs.
    dlg.m_page3.m_chkCustomMask->click();
    dlg.m_page3.m_cbFilterMode->setCurrentIndex(1);
    dlg.m_page3.OnSelchangeFilterMode();
    faults << FitFaults(&dlg.m_page3);

    CAboutDlg about(&dlg);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    faults << FitFaults(&about);
    about.close();

    // The window's own menu, open: each entry inside the room the menu gives it.
    QMenu* menu = dlg.ContextMenu();
    menu->popup(dlg.mapToGlobal(QPoint(40, 40)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    for (QAction* action : menu->actions()) {
        const int width = menu->fontMetrics().horizontalAdvance(Drawn(action->text()));
        if (!action->isSeparator() && width > menu->actionGeometry(action).width())
            faults << QStringLiteral("menu entry \"%1\" needs %2 px, has %3")
                          .arg(action->text())
                          .arg(width)
                          .arg(menu->actionGeometry(action).width());
    }
    menu->hide();

    const auto boxes = NewBoxes(dlg);
    QCOMPARE(boxes.size(), 9);
    for (const auto& [message, question] : boxes)
        faults << FaultsOfTheRealBox(&dlg, message, question);
    faults.removeDuplicates();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
}

void TstWindowLanguage::englishWindowHasNoChineseLeft() {
    if (!m_english)
        QSKIP("the window speaks Chinese here");
    CtolvarDlg dlg({kById.arg(2)});
    QStringList texts = TextsOf(&dlg);
    // The timing tooltip of every bit-rate entry, the custom one with a typed pair.
    CDlg_page_3& can = dlg.m_page3;
    for (int i = 0; i < can.m_cbBitRate->count(); ++i) {
        can.m_cbBitRate->setCurrentIndex(i);
        can.OnSelchangeBitRate();
        texts << can.m_cbBitRate->toolTip() << can.m_edBtr->toolTip();
    }
    can.m_edBtr->SetWindowText(QStringLiteral("BFFF"));
    texts << can.m_edBtr->toolTip();

    CAboutDlg about(&dlg);
    texts << TextsOf(&about);

    // Every exchange ending, with every reason a port gives for not opening, and the window's menu.
    for (const Operation op : {Operation::Read, Operation::Write}) {
        for (const Cause cause : {Cause::Ok, Cause::OpenFailed, Cause::SendFailed, Cause::NoReply,
                                  Cause::ShortReply, Cause::BadMagic, Cause::BadCrc}) {
            for (const OpenError error : {OpenError::NoDevice, OpenError::Busy, OpenError::NoPermission,
                                          OpenError::NotSerialPort, OpenError::Other}) {
                const OpenFailure why{error, 4711, QStringLiteral("minicom"), QStringLiteral("x")};
                if (const auto m = MessageFor(op, Outcome{cause, why, false, 0, {}}))
                    texts << m->text << m->caption << m->detail;
            }
        }
    }
    for (QAction* action : dlg.ContextMenu()->actions())
        texts << action->text();
    // The new boxes, their buttons as the real box shows them.
    for (const auto& [message, question] : NewBoxes(dlg)) {
        texts << message.text << message.caption << message.informative;
        texts << TextsOfTheRealBox(&dlg, message, question);
    }
    {
        CaptureReporter capture;
        QVERIFY(!dlg.OpenProfile(QStringLiteral("/no/such/profile.json")));
        QVERIFY(!dlg.SaveProfile(QStringLiteral("/no/such/folder/profile.json")));
        for (const auto& shown : capture.shown)
            texts << shown.message.text << shown.message.caption;
    }

    // Every refusal a page can show, through the real box once.
    for (int f = static_cast<int>(Field::ConversionMode); f <= static_cast<int>(Field::Mask2); ++f) {
        for (const RefusalReason reason : {RefusalReason::NoSelection, RefusalReason::Incomplete}) {
            if (const auto message = Wording::RefusalReport(Refusal{reason, static_cast<Field>(f)}))
                texts << message->caption << message->text;
        }
    }
    {
        CaptureReporter capture;
        dlg.m_page1.m_cbMode->setCurrentIndex(-1);
        ModuleConfig config;
        QVERIFY(!dlg.m_page1.StoreToFrame(config));
        QCOMPARE(capture.shown.size(), 1);
        texts << TextsOfTheRealBox(&dlg, capture.shown.first().message);
    }
    QVERIFY(texts.contains(QStringLiteral("OK")));
    QVERIFY(texts.contains(QStringLiteral("&Yes")) && texts.contains(QStringLiteral("&No")));

    QStringList chinese;
    for (const QString& text : texts) {
        if (HasCjk(text))
            chinese << text;
    }
    chinese.removeDuplicates();
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(u'\n')));
}

// A few texts in each language, the timing tooltip among them.
void TstWindowLanguage::wordingOfEachLanguage() {
    CtolvarDlg dlg;
    const QString tip = dlg.m_page3.m_cbBitRate->toolTip();
    const QString parity = dlg.m_page2.m_cbParity->itemText(3);
    CaptureReporter capture;
    dlg.m_page2.m_cbParity->setCurrentIndex(1);
    dlg.reject();
    QCOMPARE(capture.asked.size(), 1);
    const QString question = capture.asked[0].message.text;
    const OpenFailure why{OpenError::NoPermission, 0, {}, {}, AccessFix::OnlyRoot, {}};
    const QString onlyRoot = OpenFailureCause(why);
    const QStringList shown{dlg.windowTitle(), tip, parity, dlg.m_tab->TabBar()->tabText(1), question,
                            onlyRoot, dlg.RecentMenu()->title()};
    const QMap<UiLanguage, QStringList> expected{
        {UiLanguage::English,
         {"Serial CAN-Bus Configuration Tool", "200 kbit/s, sample point 60 %, SJW 3", "2 stop bits",
          "   Serial   ",
          "The configuration was changed but not written to the module or saved. Quit anyway?",
          "No permission to open the port. Only root may open it.", "Recent profiles"}},
        {UiLanguage::TraditionalChinese,
         {"串列埠CAN匯流排設定工具", "200 kbit/s，取樣點 60 %，SJW 3", "2個停止位元", "   串列埠參數   ",
          "設定已修改，尚未寫入模組或儲存。確定要結束嗎？", "沒有開啟串列埠的權限。只有 root 可以開啟它。",
          "最近使用的設定檔"}},
        {UiLanguage::Chinese,
         {"串口CAN总线配置工具", "200 kbit/s，采样点 60 %，SJW 3", "2个停止位", "   串口参数   ",
          "配置已修改，尚未写入模块或保存。确定退出吗？", "没有打开串口的权限。只有 root 可以打开它。",
          "最近的配置文件"}},
    };
    QCOMPARE(shown, expected.value(m_language));
}

// Two adapters of one make differ only near the end of their long by-id names.
void TstWindowLanguage::portListTellsLongPathsApart() {
    CtolvarDlg dlg({kById.arg(2), kById.arg(3)});
    auto* ports = qobject_cast<CPortCombo*>(dlg.m_cbPort);
    QVERIFY(ports != nullptr);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QStringList shown;
    for (int n : {2, 3}) {
        const QString path = kById.arg(n);
        ports->setCurrentIndex(ports->findData(path));
        shown << ports->ShownText();
        QVERIFY2(shown.last().contains(QStringLiteral("XJ%1").arg(n)), qPrintable(shown.last()));
        QVERIFY(shown.last().size() < path.size());
        QCOMPARE(ports->itemData(ports->currentIndex(), Qt::ToolTipRole).toString(), path);
        QCOMPARE(ports->toolTip(), path);
    }
    QVERIFY(shown[0] != shown[1]);

    // Alone, a long path is cut in the middle.
    const QFontMetrics metrics = ports->fontMetrics();
    const QString alone = ElidePortName(kById.arg(2), {}, metrics, 80);
    QVERIFY2(alone.startsWith(QStringLiteral("/de")) && alone.endsWith(QStringLiteral("t0")),
             qPrintable(alone));
    QVERIFY(metrics.horizontalAdvance(alone) <= 80);

    // The open list shows every entry whole, as far as the screen is wide.
    ports->showPopup();
    QAbstractItemView* view = ports->view();
    QVERIFY(QTest::qWaitForWindowExposed(view->window()));
    const int screen = ports->screen()->availableGeometry().width() - 40;
    for (int i = 0; i < ports->count(); ++i) {
        const QModelIndex index = view->model()->index(i, 0);
        const int width = std::min(metrics.horizontalAdvance(ports->itemText(i)), screen);
        QVERIFY2(view->visualRect(index).width() >= width && view->viewport()->width() >= width,
                 qPrintable(ports->itemText(i)));
    }
    ports->hidePopup();
}

QTEST_MAIN(TstWindowLanguage)
#include "tst_window_language.moc"
