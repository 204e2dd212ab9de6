/* The floor under the probe's idle figure: a loop that does nothing but sleep 2 ms a turn, as the
 * streaming loop does between turns. What it costs is what this machine charges for waking a
 * thread 500 times a second; no sender with that turn can idle for less.
 *
 *   sleep_loop SECONDS
 *
 * Prints its CPU time as a percentage of one core. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  const double seconds = argc == 2 ? atof(argv[1]) : 0;
  if (seconds <= 0) {
    fprintf(stderr, "usage: sleep_loop SECONDS\n");
    return 2;
  }
  const double start = now_seconds();
  const struct timespec turn = {0, 2000000};
  while (now_seconds() - start < seconds) nanosleep(&turn, NULL);
  const double wall = now_seconds() - start;
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  const double cpu = (double)usage.ru_utime.tv_sec + (double)usage.ru_utime.tv_usec / 1e6 +
                     (double)usage.ru_stime.tv_sec + (double)usage.ru_stime.tv_usec / 1e6;
  printf("%.2f\n", 100.0 * cpu / wall);
  return 0;
}
