/*
 * Takes a task's events, shows each to an optional inspector, counts it under a mutex and frees
 * it.
 */
#include "fuzz/sink_task.h"

#include <utility>

SinkTask::SinkTask(int32_t task_id, Inspector inspector) : inspector_(std::move(inspector)) {
    // Any step that fails leaves ok_ false; the constructor reports nothing else.
    ok_ = tafe_task_init(&task_, 0, task_id) == 0 && task_.set_hdl != nullptr &&
          task_.set_hdl(&task_, &SinkTask::handle, this) == 0;
}

SinkTask::~SinkTask() {
    if (task_.impl != nullptr)
        tafe_task_exit(&task_);
}

long SinkTask::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

int SinkTask::handle(tafe_task_t *, tafe_event_t *event, void *self) {
    auto *sink = static_cast<SinkTask *>(self);
    if (sink->inspector_) {
        size_t len = 0;
        const void *data = event_get_data(event, &len);
        // Runs without the lock, so an inspector may call received(), which does not yet count
        // this event.
        sink->inspector_(event_get_id(event), static_cast<const uint8_t *>(data), len);
    }
    {
        std::lock_guard<std::mutex> lock(sink->mutex_);
        sink->received_++;
    }
    tafe_event_free(event);
    return 0;
}
