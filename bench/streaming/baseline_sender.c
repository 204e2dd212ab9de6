/* The streaming benchmark's baseline: the least a TLS sender can do to put the same framed bytes
 * on the wire at the same rate. It reads the same .frames fixture the probe streams, whole, into
 * memory (so both senders hold and finally give back the same pages), then sends each frame as it
 * sits in the file (4-byte big-endian length and payload) with one SSL_write through a 256 KiB
 * buffer BIO that is flushed once per frame, over a blocking socket, frames paced from the moment
 * of sending. Like the probe it sends each frame once; after the last it waits out the run. No
 * pinning, no control messages, nothing read: whatever the probe spends beyond this is what its
 * own loop costs.
 *
 *   baseline_sender PORT FIXTURE FPS SECONDS
 *
 * Prints "Connected" on stderr once the handshake is done (the benchmark counts CPU from there),
 * then streams and ends with close_notify. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static double now_seconds(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

/* The whole file, in one allocation. */
static int read_fixture(const char* path, unsigned char** data, size_t* size) {
  FILE* f = fopen(path, "rb");
  if (f == NULL || fseek(f, 0, SEEK_END) != 0) return -1;
  const long n = ftell(f);
  if (n <= 0 || fseek(f, 0, SEEK_SET) != 0) return -1;
  *data = malloc((size_t)n);
  if (*data == NULL || fread(*data, 1, (size_t)n, f) != (size_t)n) return -1;
  fclose(f);
  *size = (size_t)n;
  return 0;
}

/* The length of the whole frame (header included) at pos, or 0 when no complete frame is left. */
static size_t next_frame_length(const unsigned char* file, size_t size, size_t pos) {
  if (size - pos < 4) return 0;
  const size_t payload = ((size_t)file[pos] << 24) | ((size_t)file[pos + 1] << 16) |
                         ((size_t)file[pos + 2] << 8) | file[pos + 3];
  if (payload == 0 || size - pos - 4 < payload) return 0;
  return 4 + payload;
}

static int die(const char* what) {
  fprintf(stderr, "baseline_sender: %s\n", what);
  ERR_print_errors_fp(stderr);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: baseline_sender PORT FIXTURE FPS SECONDS\n");
    return 2;
  }
  const int port = atoi(argv[1]);
  const double interval = 1.0 / atof(argv[3]);
  const double seconds = atof(argv[4]);
  if (port <= 0 || interval <= 0 || seconds <= 0) return die("bad arguments");

  unsigned char* file = NULL;
  size_t file_size = 0;
  if (read_fixture(argv[2], &file, &file_size) != 0) return die("could not read the fixture");

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in to = {0};
  to.sin_family = AF_INET;
  to.sin_port = htons((uint16_t)port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, (struct sockaddr*)&to, sizeof to) != 0) return die("connect failed");
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == NULL) return die("SSL_CTX_new failed");
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, NULL);
  SSL* ssl = SSL_new(ctx);
  BIO* socket_bio = BIO_new_socket(fd, BIO_NOCLOSE);
  BIO* buffered = BIO_new(BIO_f_buffer());
  if (ssl == NULL || socket_bio == NULL || buffered == NULL) return die("could not make the BIOs");
  if (BIO_set_write_buffer_size(buffered, 256 * 1024) != 1) return die("BIO buffer size");
  BIO_push(buffered, socket_bio);
  SSL_set_bio(ssl, buffered, buffered);
  SSL_set_tlsext_host_name(ssl, "dravilen.local");
  if (SSL_connect(ssl) != 1) return die("handshake failed");
  fprintf(stderr, "Connected\n");
  fflush(stderr);

  const double start = now_seconds();
  double next = start;
  unsigned long frames = 0;
  size_t pos = 0;
  while (now_seconds() - start < seconds) {
    double t = now_seconds();
    if (t < next) {
      double wait = next - t;
      struct timespec ts = {(time_t)wait, (long)((wait - (double)(time_t)wait) * 1e9)};
      nanosleep(&ts, NULL);
      continue;
    }
    next = t + interval;
    const size_t length = next_frame_length(file, file_size, pos);
    if (length == 0) continue;
    if (SSL_write(ssl, file + pos, (int)length) != (int)length) return die("SSL_write failed");
    if (BIO_flush(buffered) != 1) return die("flush failed");
    pos += length;
    ++frames;
  }
  SSL_shutdown(ssl);
  BIO_flush(buffered);
  fprintf(stderr, "FRAMES %lu\n", frames);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  free(file);
  return 0;
}
