// What a list entry says in the window: its figure where it is a number, else its words, found by
// list and English name (a name alone is ambiguous: "none" is a parity and a flow control).
#pragma once

#include "Choices.h"

#include <QString>

// Translated when the program installed a translator; empty for an entry the window has no words for.
QString ChoiceLabel(const ChoiceList& list, const Choice& choice);
