// The GUI-thread mark, shared by the two layers that must tell the GUI
// thread apart: the GUI layer (only the GUI thread changes controls) and the
// command layers (no modem command waits on the GUI thread, or the windows
// freeze for the command's tries).
//
// The Ui backend marks the thread it was created on (Claim) and says how a
// command entered on that thread is treated: Abort (the headless backend of
// the tests: the test that did it fails, with the caller named) or Report
// (a line on the debug output, once per call site). Where no thread is
// marked (plain link tests, command-line tools) nothing is checked.
//
// Threads: every function may be called from any thread; the mark is one
// atomic.
#pragma once

#include <thread>

namespace guimark {

enum class CommandPolicy : unsigned char { Report, Abort };

// Makes the calling thread the GUI thread.
void Claim();
// Forgets the mark when `owner` is still the marked thread.
void Release(std::thread::id owner);
// True on the marked thread only.
bool OnGuiThread();
// True on the GUI thread, or when no thread is marked.
bool GuiOrUnmarked();
// How a command entered on the GUI thread is treated (Report until set).
void SetCommandPolicy(CommandPolicy policy);
// Command layers, at every command's entry: `what` (function, file:line)
// entered on the GUI thread is reported or aborts, as the policy says.
void CheckCommandThread(const char* what, const char* file, int line);

}  // namespace guimark

#define MEDRANA_ASSERT_NOT_GUI_THREAD() ::guimark::CheckCommandThread(__func__, __FILE__, __LINE__)
