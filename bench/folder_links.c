/* The kernel's part of a batch's new outputs, alone: N files each made
 * unnamed (O_TMPFILE), written and linked under its name (linkat), by T
 * threads, in one folder or spread over F folders; with LOOKUP 1 the name is
 * first looked up (fstatat), as a program does that asks whether a name is
 * free before making it. bench/folder_links.sh runs the cases.
 *
 *   folder_links N THREADS FOLDERS ROOT [LOOKUP]
 *
 * Prints the milliseconds from the first thread's start to the last's end. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int files, folders, lookup;
static int dirs[64];
static int next_file;
static pthread_mutex_t next_lock = PTHREAD_MUTEX_INITIALIZER;
static char bytes[5000];

static void* work(void* unused) {
  (void)unused;
  for (;;) {
    pthread_mutex_lock(&next_lock);
    const int i = next_file++;
    pthread_mutex_unlock(&next_lock);
    if (i >= files) return NULL;
    const int dir = dirs[i % folders];
    char name[32], self[64];
    snprintf(name, sizeof name, "s%06d.RCP", i);
    struct stat st;
    if (lookup && fstatat(dir, name, &st, 0) == 0) {
      fprintf(stderr, "%s is there already\n", name);
      exit(1);
    }
    const int fd = openat(dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
      perror("O_TMPFILE");
      exit(1);
    }
    if (write(fd, bytes, sizeof bytes) != (ssize_t)sizeof bytes) exit(1);
    snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, dir, name, AT_SYMLINK_FOLLOW) != 0) {
      perror("linkat");
      exit(1);
    }
    close(fd);
  }
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: folder_links N THREADS FOLDERS ROOT [LOOKUP]\n");
    return 2;
  }
  files = atoi(argv[1]);
  const int threads = atoi(argv[2]);
  folders = atoi(argv[3]);
  lookup = argc > 5 && atoi(argv[5]) != 0;
  if (threads < 1 || threads > 64 || folders < 1 || folders > 64) return 2;
  mkdir(argv[4], 0755);
  for (int k = 0; k < folders; ++k) {
    char path[4096];
    snprintf(path, sizeof path, "%s/d%02d", argv[4], k);
    mkdir(path, 0755);
    dirs[k] = open(path, O_RDONLY | O_DIRECTORY);
    if (dirs[k] < 0) {
      perror(path);
      return 1;
    }
  }
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pthread_t t[64];
  for (int k = 0; k < threads; ++k) pthread_create(&t[k], NULL, work, NULL);
  for (int k = 0; k < threads; ++k) pthread_join(t[k], NULL);
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%.2f\n", (double)(b.tv_sec - a.tv_sec) * 1e3 + (double)(b.tv_nsec - a.tv_nsec) / 1e6);
  return 0;
}
