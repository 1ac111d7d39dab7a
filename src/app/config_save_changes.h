#pragma once
// The sections a configuration save writes after the root: the camera
// slots and groups, then, from the loaded scene, what the user changed on
// top of it.

class ConfigFileHost;

namespace kldx {
class ConfigSave;
}

// Writes the sections in the order a configuration keeps them and returns
// the number of changed lights written. Without a loaded scene only the
// camera slots and groups are written. The scene states first store their
// unsaved edits.
int writeSceneChanges(kldx::ConfigSave& saver, ConfigFileHost& host);
