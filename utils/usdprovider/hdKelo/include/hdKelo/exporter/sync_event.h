// Work a prim queues on the exporter for the end of the frame, when every
// prim has synced.
#pragma once

class HdKeloExporter;

class KfuSyncEvent {
public:
    virtual ~KfuSyncEvent() = default;
    virtual void sync(HdKeloExporter& exporter) = 0;
};
