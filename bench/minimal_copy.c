/* The least a converter can do: read its input file and write a file of the
 * output's size. bench/whole_process.sh times it beside sqrp.
 *
 *   minimal_copy IN OUT SIZE
 *
 * Reads all of IN into memory with one read per 1 MiB, then writes SIZE
 * bytes (the input's bytes, repeated if SIZE is larger) to OUT in one write
 * per 1 MiB. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: minimal_copy IN OUT SIZE\n");
    return 2;
  }
  const size_t size = strtoul(argv[3], NULL, 10);
  const int in = open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0) return 1;
  size_t have = (size_t)st.st_size;
  size_t cap = have > size ? have : size;
  char* buf = malloc(cap ? cap : 1);
  if (!buf) return 1;
  size_t got = 0;
  while (got < have) {
    ssize_t n = read(in, buf + got, have - got < (1u << 20) ? have - got : (1u << 20));
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(in);
  for (size_t i = got; i < size && got > 0; ++i) buf[i] = buf[i % got];
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) return 1;
  size_t put = 0;
  while (put < size) {
    ssize_t n = write(out, buf + put, size - put < (1u << 20) ? size - put : (1u << 20));
    if (n <= 0) return 1;
    put += (size_t)n;
  }
  return close(out) == 0 ? 0 : 1;
}
