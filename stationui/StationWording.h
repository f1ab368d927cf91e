// The station window's words for what the station library tells in facts: why a module failed and
// why a port does not open, in the window's language. No rule of the station: only wording.
#pragma once

#include "Station.h"
#include "Transport.h"
#include "Verdict.h"

#include <QString>

// Why a module did not pass, in a few plain words ("read back differs: can.tx_id", "no reply");
// `recorded` false says its line did not reach the record. Empty for a module that passed and is
// on the record.
QString StationReason(const station::ModuleVerdict& verdict, bool recorded = true);

// Why a port does not open ("port busy: held by minicom (1234)").
QString StationOpenFailure(const OpenFailure& why);

// Why a scanned label was refused ("label already used: SN-1").
QString StationLabelRefusal(station::Event::Refusal refusal, const QString& label);
