#pragma once
// The sections a configuration save writes after the root: the camera
// slots and groups, then, from the loaded scene, what the user changed on
// top of it.

class ConfigFileHost;
struct SceneSaveCounts;

namespace kldx {
class ConfigSave;
}

// Collects the changes and writes the sections with `saver` in the order a
// configuration keeps them; the scene states first store their unsaved
// edits. Without a loaded scene only the camera slots and groups are
// written. A null `saver` only counts the changes, for the report of a
// closing scene.
SceneSaveCounts writeSceneChanges(kldx::ConfigSave* saver, ConfigFileHost& host);
