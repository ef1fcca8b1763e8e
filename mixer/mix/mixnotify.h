// The mixer's side of its elements' notifications, and what the control
// surface reads and sets of the mixer: the strips and elements it is told
// about, their knobs and set calls.
#pragma once

#include <cstdint>

struct MixDoc;
struct MixColumn;
struct MixElem;

// An element's notification (code, value): codes 0 to 8 are handled and
// answer 1, higher codes change nothing and answer 0. A solo request (code
// 0: 0 off, 1 solo, 3 exclusive) goes to the solo logic, which answers
// every output element whose state it changes, and the requesting one, with
// set code 3 (0 off, 1 solo, 2 muted by another solo, 3 exclusive). A
// record-arm request (code 1) arms or disarms the audio record track the
// element is routed to and answers the elements on that track with set code
// 5. A knob change (code 2) goes to the knob's automation; the others are
// stored in the element's record.
int32_t MixDocElemNotify(MixElem* elem, uint32_t code, uintptr_t value);

// The surface numbers the strips (columns in order) from 0, and the
// elements from 0 over the whole document, column by column and top to
// bottom.
int32_t MixConsoleStripCount(MixDoc* doc);
MixColumn* MixConsoleStrip(MixDoc* doc, int32_t strip);
int32_t MixConsoleStripElemCount(const MixColumn* column);
// Element `index` of strip `strip`, and its number.
MixElem* MixConsoleStripElem(MixDoc* doc, int32_t strip, int32_t index, int32_t* number);
MixElem* MixConsoleElem(MixDoc* doc, int32_t number);
int32_t MixConsoleElemCount(MixDoc* doc);
// A knob of element `number`: its shift count (the halvings that fit its
// range in 24 bits; -1 when there is no such knob), its raw value (1 when
// read), the element's set-value call (1 when the element took it) and the
// value handed to the knob's automation.
int MixConsoleKnobShift(MixDoc* doc, int32_t number, int32_t knob);
// The surface's number of an element of the document; -1 when it is none.
int32_t MixConsoleElemNumber(MixDoc* doc, const MixElem* elem);
int MixConsoleKnobValue(MixDoc* doc, int32_t number, int32_t knob, int32_t* value);
int MixConsoleSetKnob(MixDoc* doc, int32_t number, int32_t knob, int32_t value);
void MixConsoleKnobAutomation(MixDoc* doc, int32_t number, int32_t knob, int32_t value);
// The element's set call with `code`; 1 when the element answered nonzero.
int MixConsoleElemSet(MixDoc* doc, int32_t number, uint32_t code, uintptr_t value);
