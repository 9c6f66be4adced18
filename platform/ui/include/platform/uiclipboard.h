// The X clipboard (the CLIPBOARD selection) read by type, and its changes of owner.
//
// GTK serves the clipboard on the main thread only. These calls may come from any thread: from
// another thread they run on the main thread and the caller waits for them, so a thread must not
// call them while the main thread waits for that thread. Reading waits for the clipboard's owner
// (another program) to answer, with the main loop turning meanwhile.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::ui::clipboard {

// The types (X targets such as "UTF8_STRING" or "text/uri-list") the clipboard offers now; empty
// when nobody owns it.
std::vector<std::string> Types();
// The clipboard's data of one type; false when it is not offered or the owner gave nothing.
bool Read(const std::string& type, std::vector<unsigned char>& data);
// Puts bytes of one type on the clipboard, owned by this program until another one copies.
bool Write(const std::string& type, const std::vector<unsigned char>& data);

// How often the clipboard has changed owner since this program first asked (each copy, by any
// program, changes it). Counting starts with the first call of ChangeCount or Watch.
unsigned long ChangeCount();
// Calls `changed` on the main thread after each change of owner; answers a token for Unwatch.
int Watch(std::function<void()> changed);
void Unwatch(int token);

}  // namespace platform::ui::clipboard
