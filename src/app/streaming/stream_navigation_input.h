#pragma once
// What the program takes from an input record of the remote viewport
// stream: the navigation's part, checked, and the walk keys it holds.

#include <QSize>

#include <cstdint>
#include <optional>

#include "app/navigation/viewport_navigation.h"
#include "vendor/stream_lib.h"

// The record's pointer, motion, wheel, button kind, press and Ctrl and Alt
// flags. None for a record a peer could only have made to do harm: a value
// that is not finite, a motion or wheel value beyond any screen, a button
// kind other than 0, 1 or 2. The pointer is kept inside `render`.
std::optional<StreamNavigationInput> streamNavigationInput(const StreamLib::StreamInputRecord& record, QSize render);

// The walk navigation's movement bits the record's key flags hold: its six
// keys in order forward, back, left, right, up, down, its last flag
// running, and flying when it moves forward or back with collisions off.
uint32_t streamMovementBits(const StreamLib::StreamInputRecord& record, bool collisionsOn);

// The viewer acted: one of the four navigation keys is held, or the record
// moves or turns the wheel (a pointer that only rests is no input).
bool streamInputArrived(const StreamLib::StreamInputRecord& record);
