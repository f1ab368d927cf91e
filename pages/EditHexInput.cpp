#include "EditHexInput.h"

#include "HexText.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QValidator>

#include <algorithm>

// QLineEdit runs its validator after every change, user's or program's, including a paste from
// the context menu; that is the one place where upper case and the typing limit can act on all.
class HexInputValidator final : public QValidator {
public:
    explicit HexInputValidator(CEditHexInput* edit) : QValidator(edit), m_edit(edit) {}

    State validate(QString& input, int& pos) const override {
        m_edit->Validate(input, pos);
        return Acceptable;
    }

private:
    CEditHexInput* m_edit;
};

namespace {

// Hex digits of `text` that the character filter lets through, backspace excluded: a commit
// string inserts, it never deletes.
QString FilteredDigits(const QString& text) {
    QString kept;
    for (const QChar c : text) {
        if (c.unicode() != 0x08 && hextext::PassesCharFilter(c.unicode()))
            kept += c;
    }
    return kept;
}

// What a key stroke that types no character carries: nothing, or a control code (Delete's 0x7F).
bool IsKeyStrokeText(const QString& text) {
    return text.isEmpty() || text.front().unicode() < 0x20 || text.front().unicode() == 0x7F;
}

} // namespace

CEditHexInput::CEditHexInput(QWidget* parent) : QLineEdit(parent) {
    setValidator(new HexInputValidator(this));
    // A plain edit control takes no drops.
    setAcceptDrops(false);
    connect(this, &QLineEdit::textChanged, this, &CEditHexInput::OnTextChanged);
    connect(this, &QLineEdit::selectionChanged, this, &CEditHexInput::NoteSelection);
    connect(this, &QLineEdit::cursorPositionChanged, this, &CEditHexInput::NoteSelection);
}

CEditHexInput::~CEditHexInput() = default;

void CEditHexInput::SetWindowText(const QString& text) {
    m_bWriting = true;
    setText(text);
    m_bWriting = false;
    m_lastText = this->text();
    NoteSelection();
    // The write is a change even when the text was already there.
    OnChange();
}

can::FieldValue CEditHexInput::Value() const {
    return can::ReadGroups(text());
}

void CEditHexInput::SetValue(const can::FieldValue& value) {
    const int groups = std::clamp(value.groups, 1, 4);
    QString digits;
    for (int i = 0; i < groups; ++i)
        digits += QStringLiteral("%1").arg(value.bytes[static_cast<std::size_t>(i)], 2, 16, QLatin1Char('0'));
    SetWindowText(digits.toUpper());
}

void CEditHexInput::OnTextChanged(const QString& text) {
    if (m_bWriting)
        return;
    // An insertion refused by the limit puts the old text back: nothing changed.
    if (text == m_lastText)
        return;
    m_lastText = text;
    OnChange();
}

void CEditHexInput::OnChange() {
    if (!s_bReformat)
        return;
    hextext::ReformatWork work;
    if (!hextext::Reformat(text(), m_nBytes, m_nLimit, work))
        return;
    s_bReformat = false;
    SetWindowText(QString(reinterpret_cast<const QChar*>(work.text.data()), work.length));
    setCursorPosition(work.length);
    s_bReformat = true;
}

void CEditHexInput::NoteSelection() {
    if (hasSelectedText()) {
        m_nSelStart = selectionStart();
        m_nSelEnd = selectionEnd();
    } else {
        m_nSelStart = m_nSelEnd = cursorPosition();
    }
}

void CEditHexInput::Validate(QString& text, int& cursor) const {
    // Only an edit of the user's leaves undo history behind; setText has just cleared it.
    if (!m_bWriting && !m_bImeCommit && isUndoAvailable()) {
        if (auto edit = hextext::LimitInsertion(m_lastText, m_nSelStart, m_nSelEnd, text, m_nLimit)) {
            text = edit->text;
            cursor = edit->cursor;
        }
    }
    if (m_bUpperCase) {
        // One character for one, as the edit control's upper-case style does.
        for (QChar& c : text)
            c = c.toUpper();
    }
}

void CEditHexInput::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        // Left to the dialog.
        QLineEdit::keyPressEvent(event);
        return;
    default:
        break;
    }

    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = (mods & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
    const bool alt = (mods & Qt::AltModifier) != 0;

    if (key == Qt::Key_Backspace) {
        // With Ctrl it types 0x7F, which the filter drops.
        if (ctrl || alt)
            event->accept();
        else
            QLineEdit::keyPressEvent(event);
        return;
    }

    // Arrows, Home, End, Delete, Insert and the like come as key strokes, not characters,
    // so the filter never sees them (Shift+Insert pastes, Shift+Delete cuts).
    if (key >= Qt::Key_Escape && IsKeyStrokeText(event->text())) {
        QLineEdit::keyPressEvent(event);
        return;
    }

    if (alt && !ctrl) {
        // A system character: mnemonics and menus, never text.
        event->ignore();
        return;
    }
    if (ctrl && !alt) {
        // Ctrl with a character key types a control character (or none): copy, paste, cut,
        // undo and select-all shortcuts all end here and do nothing.
        event->accept();
        return;
    }

    const QString typed = event->text();
    QString kept;
    for (const QChar c : typed) {
        if (hextext::PassesCharFilter(c.unicode()))
            kept += c;
    }
    if (kept.isEmpty()) {
        event->accept();
        return;
    }
    if (kept == typed) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    QKeyEvent passed(event->type(), key, mods, kept, event->isAutoRepeat(),
                     static_cast<quint16>(event->count()));
    QLineEdit::keyPressEvent(&passed);
    event->setAccepted(passed.isAccepted());
}

void CEditHexInput::inputMethodEvent(QInputMethodEvent* event) {
    const QString commit = event->commitString();
    QString kept = FilteredDigits(commit);
    // The limit as for typing: what does not fit after the selection goes.
    const qsizetype room = std::max<qsizetype>(0, m_nLimit - (text().size() - selectedText().size()));
    if (kept.size() > room)
        kept.truncate(room);

    m_bImeCommit = true;
    if (kept == commit) {
        QLineEdit::inputMethodEvent(event);
    } else {
        QInputMethodEvent trimmed(event->preeditString(), event->attributes());
        trimmed.setCommitString(kept, event->replacementStart(), event->replacementLength());
        QLineEdit::inputMethodEvent(&trimmed);
        event->setAccepted(trimmed.isAccepted());
    }
    m_bImeCommit = false;
}
