// Channel lists as instruments read them: "(@" then entries, ")". Caller text that goes
// into a command line as a channel list is checked here first, so that it can only name
// channels and never end the line or add a command.
#pragma once

#include <string>

namespace Vyr {

/// True when text has the form "(@n[,n|:n]...)": "(@", a decimal channel number, any
/// number of "," or ":" each followed by a decimal number, then ")". Nothing else is
/// taken: no blanks, signs, empty entries or text after the ")".
bool IsChannelListText(const std::string& text);

/// Throws Vyr::Exception ("<what> refused: ...") unless IsChannelListText(text). Call it
/// before anything is sent.
void RequireChannelListText(const std::string& text, const std::string& what);

} // namespace Vyr
