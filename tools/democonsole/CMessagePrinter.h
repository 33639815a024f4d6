// One line of text for a console-protocol message as a console receives it: its name and its
// fields by the names of the protocol catalogue, for example
//     ExtensionStatusChanged changes=[URL=11001 status=4]
// Long texts are shortened and line breaks shown as blanks.
#pragma once

#include "NetMessage.h"

#include <string>

std::string DescribeConsoleMessage(const CNetMessage& message, size_t maxText = 60);
