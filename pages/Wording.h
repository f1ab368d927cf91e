// The window's words for what the form rules decide: a refusal's message and where the caret goes,
// the timing of a BTR pair, and the captions of the window's boxes. Source texts are the designed
// Chinese; the English comes from the translation the user's language chooses.
#pragma once

#include "BitTiming.h"
#include "FormRules.h"
#include "Message.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

class Wording {
    Q_DECLARE_TR_FUNCTIONS(Wording)

public:
    // The text the window shows for a refusal; empty for the CAN lists without a selection, which
    // refuse silently.
    static QString RefusalText(const Refusal& refusal);
    // The whole message box, or nullopt when the refusal shows none.
    static std::optional<Message> RefusalReport(const Refusal& refusal);
    // After the message, the caret goes to the end of the refused field and it takes the focus.
    static bool RefusalTakesCaret(const Refusal& refusal);

    // "500 kbit/s，采样点 87.5 %，SJW 1", and triple sampling when set.
    static QString Timing(const BitTiming& timing);
};

// The captions of the window's boxes: failures and questions, and successes.
QString NoticeCaption();
QString SuccessCaption();
