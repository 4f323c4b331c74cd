/*
 * The worker thread that drives the scheduler.
 */
