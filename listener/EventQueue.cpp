#include "listener/AenDaemon.h"
#include "listener/PlugInManager.h"
#include "listener/osal/FnLogger.h"

namespace {

using Clock = std::chrono::steady_clock;

bool pastStopDeadline()
{
    const Clock::rep deadline = gAenConfig.StopDeadline.load();
    return deadline != 0 && Clock::now().time_since_epoch().count() >= deadline;
}

}  // namespace

bool AenQueueEvent(const _vynEvent& event)
{
    TovMutexLock(gAenConfig.QueueMutex);
    if (gAenConfig.QueueClosed) {
        TovMutexUnlock(gAenConfig.QueueMutex);
        return false;
    }
    gAenConfig.EventQueue.push_back(event);
    TovMutexUnlock(gAenConfig.QueueMutex);
    TovSetEvent(gAenConfig.AenPushedToQEvent);
    TovSetEvent(gAenConfig.AenMonitorEvent);
    return true;
}

void* processAenThread(void*)
{
    FnLogger logger("processAenThread", AEN_LOG_FILE);
    for (;;) {
        TovMutexLock(gAenConfig.QueueMutex);
        // Closed by the stop sequence while a plug-in held this thread past
        // the bound: the daemon has gone on without it.
        if (gAenConfig.QueueClosed) {
            TovMutexUnlock(gAenConfig.QueueMutex);
            return nullptr;
        }
        if (!gAenConfig.EventQueue.empty()) {
            // Records queued before the stop were acknowledged to the broker:
            // they are handed over until the stop's bound has passed.
            if (pastStopDeadline()) {
                gAenConfig.QueueClosed = true;
                TovMutexUnlock(gAenConfig.QueueMutex);
                logger.log("Process AEN Thread received terminate event!");
                return nullptr;
            }
            logger.log("Q is not empty, so not waiting on AenPushedToQEvent");
        } else {
            // A wake-up can find the queue empty again: the producer counts
            // one set per record, and the loop drains without waiting.
            do {
                TovMutexUnlock(gAenConfig.QueueMutex);
                logger.log("Waiting on AenPushedToQEvent");
                TovWaitOnEvent(gAenConfig.AenPushedToQEvent);
                TovMutexLock(gAenConfig.QueueMutex);
                // The queue is closed in the same step that finds it empty,
                // so no record can arrive that nobody takes.
                if (gAenConfig.EventQueue.empty() && AenIsStopping()) {
                    gAenConfig.QueueClosed = true;
                    TovMutexUnlock(gAenConfig.QueueMutex);
                    logger.log("Process AEN Thread received terminate event!");
                    return nullptr;
                }
            } while (gAenConfig.EventQueue.empty());
        }
        _vynEvent event = gAenConfig.EventQueue.front();
        gAenConfig.EventQueue.pop_front();
        TovMutexUnlock(gAenConfig.QueueMutex);

        logger.log("Received event : %s , Time Stamp : %s : eventType : %u : eventCode : %u",
                   event.eventDesc.c_str(), event.eventTime.c_str(), event.eventType, event.eventCode);
        AenDaemonNotifyPlugIn(event);
    }
}

void AenStopProcessThread(FnLogger& logger, bool announceWakeUp)
{
    TovSetEvent(gAenConfig.TerminateEvent);
    logger.log("Shutting down the Daemon Now!!");
    if (announceWakeUp)
        logger.log("AenPushedToQEvent is SET");
    const Clock::time_point deadline = Clock::now() + kAenStopDeliveryBound;
    gAenConfig.StopDeadline.store(deadline.time_since_epoch().count());
    gAenConfig.StopRequested.store(true);
    if (TovSetEvent(gAenConfig.AenPushedToQEvent) != TOV_SUCCESS) {
        logger.log("Failed to terminate Process AEN thread");
        return;
    }
    logger.log("Aen Monitor Thread is waiting for Process AEN thread to End");
    // A moment beyond the bound, for a thread that ends right at it.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kAenStopDeliveryBound) +
                      std::chrono::milliseconds(500);
    const bool ended =
        TovWaitForThreadTerminateFor(gAenConfig.ProcessThread, static_cast<uint32_t>(wait.count())) == TOV_SUCCESS;
    TovMutexLock(gAenConfig.QueueMutex);
    gAenConfig.QueueClosed = true;
    const std::size_t left = gAenConfig.EventQueue.size();
    TovMutexUnlock(gAenConfig.QueueMutex);
    if (ended)
        logger.log("Process AEN thread terminated");
    else
        logger.log("Process AEN thread still busy in a plug-in after %d s; left behind",
                   static_cast<int>(kAenStopDeliveryBound.count()));
    logger.log("Undelivered events at stop: %zu", left);
}
