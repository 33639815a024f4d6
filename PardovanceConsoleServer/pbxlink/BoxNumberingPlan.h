// The numbering-plan predicates under the name the PBX link's sources use.
#pragma once

#include "NumberingPlan.h"

namespace BoxNumberingPlan
{
using ::IsValidAnalogLine;
using ::IsValidExtension;
using ::IsValidGeneralMailbox;
using ::IsValidHuntGroup;
using ::IsValidLine;
using ::IsValidLocalExtension;
using ::IsValidParkSlot;
using ::IsValidPRILine;
using ::IsValidRemoteExtension;
using ::IsValidRingGroup;
using ::IsValidVoIPLine;
} // namespace BoxNumberingPlan
