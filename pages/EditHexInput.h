// Single-line field for a value of m_nBytes bytes typed in hex, kept as two-digit groups
// separated by single spaces ("12 34 56 78").
#pragma once

#include "CanRegisters.h"

#include <QLineEdit>

class CEditHexInput : public QLineEdit {
    Q_OBJECT
public:
    // Starts as a 1-byte field with a limit of 2 characters.
    explicit CEditHexInput(QWidget* parent = nullptr);
    ~CEditHexInput() override;

    // Number of two-digit groups. Whoever changes it sets the matching limit (3 * m_nBytes - 1)
    // in the same step and then writes a new text.
    int m_nBytes = 1;

    // Characters that typing and pasting may fill; program text is never cut by it.
    void SetLimitText(int limit) { m_nLimit = limit; }
    int GetLimitText() const { return m_nLimit; }

    // Every program write goes through here: it counts as a change even when the text is the
    // same, so the text is regrouped for the current m_nBytes.
    void SetWindowText(const QString& text);

    // The text as values, cut at its spaces.
    can::FieldValue Value() const;
    // Writes the value's groups as plain digits; the field regroups them for its byte count.
    void SetValue(const can::FieldValue& value);

    // Letters show in upper case, however they come in.
    void SetUpperCase(bool upper) { m_bUpperCase = upper; }
    bool IsUpperCase() const { return m_bUpperCase; }

    // Shared by all fields: clear only while a field writes back its own regrouped text.
    static bool ReformatFlag() { return s_bReformat; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    friend class HexInputValidator;

    // Runs on every change of the text, user's or program's.
    void OnChange();
    void OnTextChanged(const QString& text);
    void NoteSelection();
    // Upper case, and the limit for what the user inserted.
    void Validate(QString& text, int& cursor) const;

    static inline bool s_bReformat = true;

    int m_nLimit = 2;
    bool m_bUpperCase = false;
    bool m_bWriting = false;   // inside SetWindowText
    bool m_bImeCommit = false; // an input-method commit already trimmed to the limit
    // The state before the next user edit, for the limit.
    QString m_lastText;
    int m_nSelStart = 0;
    int m_nSelEnd = 0;
};
