// Runs a frame: syncs the render index and the tasks, prepares the tasks,
// commits the render delegate's resources once, then executes the tasks.
#pragma once

#include "pxr/imaging/hd/task.h"

PXR_NAMESPACE_OPEN_SCOPE

class HD_API HdEngine {
public:
    void Execute(HdRenderIndex* index, HdTaskSharedPtrVector* tasks);

    HdTaskContext& GetTaskContext() { return _taskContext; }

private:
    HdTaskContext _taskContext;
};

PXR_NAMESPACE_CLOSE_SCOPE
