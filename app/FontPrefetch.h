// Reading the font configuration is the largest single part of the window's start-up: fontconfig
// (FcInit) parses its XML files and maps its caches, some 30 % of the instructions before the
// window shows. It needs nothing of Qt, so it runs on a worker from the top of main while Qt, the
// translators and the artwork load, and the window waits for it before it measures its first text.
#pragma once

// Starts reading the font configuration on a worker. Once per process; later calls do nothing.
void PrefetchFontConfig();

// Waits until the worker is done, so that Qt's own first call finds the configuration ready
// instead of reading it a second time beside the worker. Does nothing without a prefetch.
void AwaitFontConfig();
