// tolvarctl's English for what became of a port: the lines people read and the words scripts match.
#pragma once

#include "PortOutcome.h"

#include <QString>

// One line of English for an outcome, e.g. "no reply within 3 s".
QString CauseText(const PortOutcome& outcome);
// The outcome as one word for scripts, e.g. "no_reply"; docs/results.md lists them.
QString CauseWord(Verdict cause);
// Why a port did not open, in one line of English; empty when there is nothing to say.
QString OpenFailureText(const OpenFailure& why);

