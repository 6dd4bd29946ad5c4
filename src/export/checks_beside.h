#pragma once

// Probes and decode checks of files already written, run on threads beside
// the worker's a few at a time; their verdicts are read, shown and acted on
// by the worker in the order it made them.

#include "export/export_worker.h"
#include "runtime/subprocess.h"

#include <future>
#include <semaphore>
#include <type_traits>
#include <utility>

namespace purlo {

// The threads a check may hold at once, shared by the whole process.
std::counting_semaphore<> &_check_slots();

// `fn` on a thread of its own once a slot is free; the probes it runs end
// when the export is cancelled. It must not emit on the worker's signals.
template <class F> std::future<std::invoke_result_t<F>> _check_beside(ExportWorker &w, F fn)
{
    return std::async(std::launch::async, [&w, fn = std::move(fn)]() mutable {
        struct Slot
        {
            Slot() { _check_slots().acquire(); }
            ~Slot() { _check_slots().release(); }
        } slot;
        struct Context
        {
            SubprocessCancelContextPtr previous;
            ~Context() { _restore_thread_subprocess_cancel_context(previous); }
        } context{_push_thread_subprocess_cancel_context([&w] { return w._is_cancelled(); })};
        return fn();
    });
}

} // namespace purlo
