// What a finished action tells the user: text, caption and icon kind of one message box.
#pragma once

#include <QString>

#include <utility>

// Values as the module's documentation numbers the icon kinds.
enum class MsgIcon : int {
    None = 0x00,        // plain OK box
    Error = 0x10,       // critical icon
    Question = 0x20,    // question icon; asked with Yes and No
    Exclamation = 0x30, // warning icon
};

struct Message {
    Message() = default;
    Message(QString text_, QString caption_, MsgIcon icon_, QString detail_ = {}, QString informative_ = {})
        : text(std::move(text_)), caption(std::move(caption_)), icon(icon_), detail(std::move(detail_)),
          informative(std::move(informative_)) {}

    QString text;
    QString caption;
    MsgIcon icon = MsgIcon::None;
    QString detail;      // the box's detailed text: the system's side of a failure; mostly empty
    QString informative; // shown under the text, in plain sight: a failure's cause and fix; mostly empty
    bool operator==(const Message&) const = default;
};
