/* Times whole commands side by side, without a shell between them.
 *
 *   cc -O2 -o side_by_side bench/side_by_side.c
 *   ./side_by_side N ROUNDS 'COMMAND ARGS' ...
 *
 * Each round starts every command N times in a row with posix_spawn and
 * waits for it (standard input, output and error on /dev/null); the order of
 * the commands rotates from round to round. Prints, per command, the median
 * over the rounds of the time per invocation. A "%d" in a command is
 * replaced by a number that grows with every invocation, for names that do
 * not exist yet. Words are split at spaces; there is no quoting. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum { kMaxCommands = 16, kMaxRounds = 64, kMaxWords = 32 };

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s N ROUNDS 'COMMAND ARGS' ...\n", argv[0]);
    return 2;
  }
  const int n = atoi(argv[1]), rounds = atoi(argv[2]), commands = argc - 3;
  if (n < 1 || rounds < 1 || rounds > kMaxRounds || commands > kMaxCommands) {
    fprintf(stderr, "N at least 1, ROUNDS 1 to %d, at most %d commands\n", kMaxRounds, kMaxCommands);
    return 2;
  }
  static double times[kMaxCommands][kMaxRounds];
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
  int serial = 0;
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < commands; ++k) {
      const int c = (k + r) % commands;
      const double start = now_ms();
      for (int i = 0; i < n; ++i) {
        char line[4096];
        snprintf(line, sizeof line, argv[3 + c], serial++);
        char* words[kMaxWords + 1];
        int count = 0;
        for (char* w = strtok(line, " "); w && count < kMaxWords; w = strtok(NULL, " ")) words[count++] = w;
        words[count] = NULL;
        pid_t pid;
        int status;
        if (count == 0 || posix_spawn(&pid, words[0], &io, NULL, words, environ) != 0) {
          fprintf(stderr, "cannot start: %s\n", argv[3 + c]);
          return 1;
        }
        waitpid(pid, &status, 0);
      }
      times[c][r] = (now_ms() - start) / n;
    }
  }
  for (int c = 0; c < commands; ++c) {
    qsort(times[c], (size_t)rounds, sizeof(double), by_value);
    printf("%8.3f ms  %s\n", times[c][rounds / 2], argv[3 + c]);
  }
  return 0;
}
