// helpers.h - what the program's helper threads owe its ends, and how its own flow waits
// for one.
//
// Helper threads (reading listings ahead, counting a capacity drive) only save time. Every
// end of the program (an orderly one, an abort, an ending signal) first calls
// helpers_end: from then on the helpers take no more work, and nothing waits for one that
// has not answered, whatever system call it is stuck in: the process's end takes the
// threads with it. A helper checks helpers_ending between steps. Nothing joins a helper
// at an end.
//
// The program's own flow waits for a helper's result with helpers_wait, never on a lock or
// a condition alone: a helper that has news calls helpers_notify, and so does the handler
// that notes a break, so the wait returns and the waiter reaches a safe point (the break
// handler) before it looks again. A break noted just before the wait is not missed: the
// news stays until the next wait takes it. Any other signal that reaches the flow ends the
// wait too.
#pragma once

namespace dosview {

// Whether the program has begun to end. Any thread.
bool helpers_ending();
// The program ends now: helpers stop at their next step and are not waited for. Safe in a
// signal handler; calling it again changes nothing.
void helpers_end();

// Makes helpers_wait usable; called on the program's flow before it starts a helper that
// it will wait for. false when it cannot be (no descriptor left).
bool helpers_prepare();
// News for the program's flow. Any thread, and safe in a signal handler; news given twice
// before a wait counts once.
void helpers_notify();
// The program's flow waits for news: 1 when there was some since the last wait, 0 when a
// signal ended the wait, -1 when helpers_prepare has not succeeded (nothing to wait on).
int helpers_wait();

}  // namespace dosview
