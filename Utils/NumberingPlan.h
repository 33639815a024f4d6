// The numbering plan of the PBX: every resource has a numeric id (ResourceURL), and the kind of the
// resource follows from the range its id lies in. Every predicate is pure, has no state and may be
// called from any thread; ranges are inclusive at both ends and anything outside them is false.
//
// Ids 81-88 are both VoIP line ids and hunt-group ids: the caller knows from where it got the id
// which of the two predicates applies.
#pragma once

bool IsLocalExtensionLowRange(int id);  // x1001-x1008 for blocks 1-4
bool IsLocalExtensionHighRange(int id); // x1009-x1128 for blocks 1-4
int IsValidLocalExtension(int id);      // 1 for a local extension of either range, else 0
bool IsValidRemoteExtension(int id);    // 2x001-2x064
bool IsValidExtension(int id);          // local or remote extension
bool IsValidRingGroup(int id);          // 30000-30009
bool IsValidGeneralMailbox(int id);     // 4x000-4x009
bool IsValidHuntGroup(int id);          // 81-88 and 9
int IsValidParkSlot(int id);            // 500-509
bool IsValidAnalogLine(int id);         // 11-18, 21-28, 31-38, 41-48
bool IsValidVoIPLine(int id);           // 51-58, 61-68, 71-78, 81-88
bool IsValidPRILine(int id);            // 901-932, 1001-1032, 1101-1132, 1201-1232
int IsValidLine(int id);                // a line of any kind
// The line number of a 1-based slot of the PBX's line-status table (slots 1-264, 66 to a block:
// 8 analog lines, 24 VoIP lines, 34 PRI channels); 0 outside the table.
int LineIndexToLineNumber(int index);
bool ReturnTrue();                      // stands where a typed number needs no check
