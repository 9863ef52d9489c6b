#include "listener/AenDaemon.h"
#include "listener/PlugInManager.h"
#include "listener/osal/FnLogger.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Records come and go in sizes up to 1 MiB. Once they are handed over the
// allocator keeps the pages they took, scattered among what is still in use
// in the heaps of the threads that built them, until it is told to give
// free pages back. It is told so when the queue has drained after holding
// kTrimWhenDrainedFrom or more since the last time, and when it has fallen
// by kTrimAfterFall from its highest since then.
constexpr std::size_t kTrimWhenDrainedFrom = 1024 * 1024;
constexpr std::size_t kTrimAfterFall = 8 * 1024 * 1024;

bool pastStopDeadline()
{
    const Clock::rep deadline = gAenConfig.StopDeadline.load();
    return deadline != 0 && Clock::now().time_since_epoch().count() >= deadline;
}

}  // namespace

AenMemoryTrim gAenMemoryTrim = ::malloc_trim;

std::string AenQuoted(const std::string& text)
{
    std::size_t length = text.size();
    if (length > kAenQuotedBytes) {
        length = kAenQuotedBytes;
        // Not inside a character of several bytes. A character has at most
        // three bytes after its first: a longer run of them is no character,
        // and a text of nothing else still has its prefix quoted.
        for (int back = 0; back < 3 && length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80;
             ++back)
            --length;
    }
    std::string quoted = text.substr(0, length);
    for (char& c : quoted) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E)
            c = '?';
    }
    if (length < text.size())
        quoted += "...(" + std::to_string(text.size()) + " bytes)";
    return quoted;
}

std::size_t AenEventBytes(const _vynEvent& event)
{
    return sizeof event + event.eventTime.size() + event.eventDesc.size() + event.identifier.size();
}

AenQueueResult AenQueueEvent(_vynEvent event, bool fromBroker)
{
    const std::size_t bytes = AenEventBytes(event);
    TovMutexLock(gAenConfig.QueueMutex);
    if (gAenConfig.QueueClosed) {
        TovMutexUnlock(gAenConfig.QueueMutex);
        return AenQueueResult::Closed;
    }
    std::deque<_vynEvent>& queue = gAenConfig.EventQueue;
    // Other peers' part is named first: it alone refuses them, whatever
    // room the whole budget has left.
    const bool othersRoom = fromBroker || (bytes <= kAenOthersQueuedBytes - gAenConfig.OthersQueuedBytes &&
                                           gAenConfig.OthersQueued < kAenOthersQueuedEvents);
    const bool totalRoom = bytes <= kAenQueuedBytes - gAenConfig.QueuedBytes && queue.size() < kAenQueuedEvents;
    if (!othersRoom || !totalRoom) {
        TovMutexUnlock(gAenConfig.QueueMutex);
        return othersRoom ? AenQueueResult::TotalFull : AenQueueResult::OthersFull;
    }
    try {
        if (fromBroker)
            queue.insert(queue.end() - static_cast<std::ptrdiff_t>(gAenConfig.OthersQueued), std::move(event));
        else
            queue.push_back(std::move(event));
    } catch (...) {
        TovMutexUnlock(gAenConfig.QueueMutex);
        throw;
    }
    gAenConfig.QueuedBytes += bytes;
    if (!fromBroker) {
        ++gAenConfig.OthersQueued;
        gAenConfig.OthersQueuedBytes += bytes;
    }
    TovMutexUnlock(gAenConfig.QueueMutex);
    TovSetEvent(gAenConfig.AenPushedToQEvent);
    TovSetEvent(gAenConfig.AenMonitorEvent);
    return AenQueueResult::Queued;
}

void AenClearQueue()
{
    gAenConfig.EventQueue.clear();
    gAenConfig.QueuedBytes = 0;
    gAenConfig.OthersQueued = 0;
    gAenConfig.OthersQueuedBytes = 0;
    gAenConfig.RecordTaken = false;
}

namespace {

// Closes the queue, whose lock the caller holds, and lets the lock go: the
// process thread ends, and hands over nothing more.
bool endHandingOver(FnLogger& logger)
{
    gAenConfig.QueueClosed = true;
    TovMutexUnlock(gAenConfig.QueueMutex);
    logger.log("Process AEN Thread received terminate event!");
    return false;
}

// With the queue's lock held: whether the process thread goes on handing
// records over. Once the stop has left it behind it ends at once, since the
// daemon has gone on without it; past the stop's bound it closes the queue
// itself. Records queued before the stop were acknowledged to the broker:
// they are handed over until that bound has passed. False without the lock.
bool handsOverMore(FnLogger& logger)
{
    if (gAenConfig.QueueClosed) {
        TovMutexUnlock(gAenConfig.QueueMutex);
        return false;
    }
    if (pastStopDeadline())
        return endHandingOver(logger);
    return true;
}

// Takes the queue's lock and waits until the queue holds a record to hand
// over; returns with the lock held. False, without the lock, when the
// process thread is to end instead.
bool awaitRecord(FnLogger& logger)
{
    TovMutexLock(gAenConfig.QueueMutex);
    if (!handsOverMore(logger))
        return false;
    if (!gAenConfig.EventQueue.empty()) {
        logger.log("Q is not empty, so not waiting on AenPushedToQEvent");
        return true;
    }
    // A wake-up can find the queue empty again: the producer counts one set
    // per record, and the loop drains without waiting.
    do {
        TovMutexUnlock(gAenConfig.QueueMutex);
        logger.log("Waiting on AenPushedToQEvent");
        TovWaitOnEvent(gAenConfig.AenPushedToQEvent);
        TovMutexLock(gAenConfig.QueueMutex);
        // The queue is closed in the same step that finds it empty, so no
        // record can arrive that nobody takes.
        if (gAenConfig.EventQueue.empty() && AenIsStopping())
            return endHandingOver(logger);
    } while (gAenConfig.EventQueue.empty());
    return true;
}

// Takes the front record out of the queue, whose lock the caller holds, and
// lets the lock go; `left` is what the queue then holds in bytes. The record
// stays the queue's to count until its hand-over begins.
_vynEvent takeRecord(std::size_t* left)
{
    std::deque<_vynEvent>& queue = gAenConfig.EventQueue;
    // The broker's records stand before the others'.
    const bool fromOthers = queue.size() <= gAenConfig.OthersQueued;
    _vynEvent event = std::move(queue.front());
    queue.pop_front();
    const std::size_t bytes = AenEventBytes(event);
    gAenConfig.QueuedBytes -= bytes;
    if (fromOthers) {
        --gAenConfig.OthersQueued;
        gAenConfig.OthersQueuedBytes -= bytes;
    }
    gAenConfig.RecordTaken = true;
    *left = gAenConfig.QueuedBytes;
    TovMutexUnlock(gAenConfig.QueueMutex);
    return event;
}

// Whether the record taken goes to the plug-ins: not when the thread ends
// instead, since the stop then counts the record as undelivered, having
// left the thread behind or once the thread has ended.
bool beginHandOver(FnLogger& logger)
{
    TovMutexLock(gAenConfig.QueueMutex);
    if (!handsOverMore(logger))
        return false;
    gAenConfig.RecordTaken = false;
    TovMutexUnlock(gAenConfig.QueueMutex);
    return true;
}

}  // namespace

AenBeforeHandOver gAenBeforeHandOver = nullptr;

void* processAenThread(void*)
{
    FnLogger logger("processAenThread", AEN_LOG_FILE);
    // The queue's highest since the allocator was last trimmed.
    std::size_t peakBytes = 0;
    while (awaitRecord(logger)) {
        peakBytes = std::max(peakBytes, gAenConfig.QueuedBytes);
        std::size_t left = 0;
        {
            const _vynEvent event = takeRecord(&left);
            logger.log("Received event : %s , Time Stamp : %s : eventType : %u : eventCode : %u",
                       AenQuoted(event.eventDesc).c_str(), AenQuoted(event.eventTime).c_str(), event.eventType,
                       event.eventCode);
            if (gAenBeforeHandOver != nullptr)
                gAenBeforeHandOver(event);
            if (!beginHandOver(logger))
                return nullptr;
            AenDaemonNotifyPlugIn(event);
        }
        if (!((left == 0 && peakBytes >= kTrimWhenDrainedFrom) || peakBytes - left >= kTrimAfterFall))
            continue;
        peakBytes = left;
        // The record just handed over is freed by now.
        gAenMemoryTrim(0);
    }
    return nullptr;
}

namespace {

// Closes the queue and counts the records accepted that no plug-in was
// handed: those still queued and the one the process thread took and had
// not yet begun to hand over. Whatever became of the thread, this count and
// the records handed over make up every record the queue accepted.
std::size_t closeAndCountUndelivered(bool* recordTaken)
{
    TovMutexLock(gAenConfig.QueueMutex);
    gAenConfig.QueueClosed = true;
    *recordTaken = gAenConfig.RecordTaken;
    const std::size_t left = gAenConfig.EventQueue.size() + (gAenConfig.RecordTaken ? 1 : 0);
    TovMutexUnlock(gAenConfig.QueueMutex);
    return left;
}

}  // namespace

void AenStopProcessThread(FnLogger& logger, bool announceWakeUp)
{
    TovSetEvent(gAenConfig.TerminateEvent);
    logger.log("Shutting down the Daemon Now!!");
    if (announceWakeUp)
        logger.log("AenPushedToQEvent is SET");
    const Clock::time_point deadline = Clock::now() + kAenStopDeliveryBound;
    gAenConfig.StopDeadline.store(deadline.time_since_epoch().count());
    gAenConfig.StopRequested.store(true);
    const bool woken = TovSetEvent(gAenConfig.AenPushedToQEvent) == TOV_SUCCESS;
    bool ended = false;
    if (!woken) {
        logger.log("Failed to terminate Process AEN thread");
    } else {
        logger.log("Aen Monitor Thread is waiting for Process AEN thread to End");
        // A moment beyond the bound, for a thread that ends right at it.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kAenStopDeliveryBound) +
                          std::chrono::milliseconds(500);
        ended = TovWaitForThreadTerminateFor(gAenConfig.ProcessThread, static_cast<uint32_t>(wait.count())) ==
                TOV_SUCCESS;
    }
    bool recordTaken = false;
    const std::size_t left = closeAndCountUndelivered(&recordTaken);
    const int bound = static_cast<int>(kAenStopDeliveryBound.count());
    if (ended)
        logger.log("Process AEN thread terminated");
    else if (woken && recordTaken)
        logger.log("Process AEN thread still busy after %d s, before it handed over the event it took; left behind",
                   bound);
    else if (woken)
        logger.log("Process AEN thread still busy in a plug-in after %d s; left behind", bound);
    logger.log("Undelivered events at stop: %zu", left);
}
