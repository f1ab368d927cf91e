// The sequence of the window's exchanges: store the pages, encode, send, check, load the pages;
// and the designed message box for every way an exchange can end.
#pragma once

#include "ConfigPage.h"
#include "Exchange.h"
#include "ExchangeLoop.h"
#include "Message.h"
#include "Wording.h"

#include <QString>

#include <functional>
#include <optional>
#include <span>

using PageList = std::span<IConfigPage* const>;
// Runs one exchange and returns what it came to. Empty: the engine right here, on this thread,
// with no cancel. The window runs it on the engine's runner so that it keeps painting meanwhile.
using ExchangeRun = std::function<Outcome(const PortExchange& exchange)>;

enum class Operation { Read, Write };

// The write template stored through every page in order; nullopt after the first page that
// refused, which has told the user why.
std::optional<ModuleConfig> StorePages(PageList pages);
// Every page shows `config`, in order.
void LoadPages(PageList pages, const ModuleConfig& config);

// Both close the port before they return, so the caller can report at once. Pages are stored
// before and loaded after the port I/O, on the calling thread; `run` decides where the I/O runs.
// A write gives nullopt when a page refused; nothing was sent then.
Outcome ReadPages(const QString& port, PageList pages, const ExchangeRun& run = {});
std::optional<Outcome> WritePages(const QString& port, PageList pages, const ExchangeRun& run = {});

// The message box that ends an exchange; none for a cancelled one. An open failure carries its
// cause and fix as the box's informative text, and the system's own wording as its detail.
std::optional<Message> MessageFor(Operation operation, const Outcome& outcome);
// The window's wording of why a port did not open and what to do; empty when there is nothing to say.
QString OpenFailureCause(const OpenFailure& why);
