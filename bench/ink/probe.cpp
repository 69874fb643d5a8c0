// Real pointer input for the drawing benchmarks, and the ink read back from the X screen.
//
//   vellorin_bench_ink_probe drive X0 Y0 X1 Y1 SECONDS RATE
//       Pen strokes of 30 moves each inside the box (X0, Y0)-(X1, Y1), RATE XTest motions a
//       second for SECONDS: a press, 30 moves of 10 px, a release, the next stroke 16 px lower
//       (back at the top when the box is full). Prints "done MOVES".
//   vellorin_bench_ink_probe latency X0 Y0 X1 Y1 MOVES
//       Strokes of moves 12 px apart; after each move, polls a 3 x 3 box at the new point on the
//       root window (XShm, every 0.25 ms) until it shows the ink, then makes the next move no
//       sooner than 1/60 s after the last. Prints "latency MS MS ..." (-1: not seen in 2 s).
//   vellorin_bench_ink_probe strokes X0 Y0 X1 Y1 COUNT
//       COUNT short strokes (a press, 3 moves, a release) in a grid, sent as fast as the X
//       server takes them; then polls the last stroke's end until it shows. Prints
//       "strokes SENT_MS LAST_MS": how long sending took, and last event -> its ink on the screen.
//
// The ink is the pen's default colour, opaque; a pixel counts as ink when it is near it.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

Display* dpy;
Window root;
XImage* box;
XShmSegmentInfo shm;

double now_ms(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void sleep_ms(double ms) {
  if (ms <= 0) return;
  timespec t = {time_t(ms / 1e3), long(std::fmod(ms, 1e3) * 1e6)};
  nanosleep(&t, nullptr);
}

void sleep_until(double t) { sleep_ms(t - now_ms()); }

void move(int x, int y) {
  XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
  XFlush(dpy);
}

void button(int down) {
  XTestFakeButtonEvent(dpy, 1, down ? True : False, CurrentTime);
  XFlush(dpy);
}

// Near #ff3b30 in every channel.
int inked(int x, int y) {
  if (!XShmGetImage(dpy, root, box, x - 1, y - 1, AllPlanes)) return 0;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) {
      unsigned long v = XGetPixel(box, i, j);
      int r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
      if (abs(r - 0xff) <= 24 && abs(g - 0x3b) <= 24 && abs(b - 0x30) <= 24) return 1;
    }
  }
  return 0;
}

// Polls until the box at (x, y) shows ink; the time it took, or -1 after timeout_ms.
double wait_ink(int x, int y, double since, double timeout_ms) {
  for (;;) {
    if (inked(x, y)) return now_ms() - since;
    if (now_ms() - since > timeout_ms) return -1;
    sleep_ms(0.25);
  }
}

void open_box(void) {
  int screen = DefaultScreen(dpy);
  box = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr, &shm, 3, 3);
  if (box == nullptr) {
    fprintf(stderr, "no shared-memory image\n");
    exit(1);
  }
  shm.shmid = shmget(IPC_PRIVATE, box->bytes_per_line * box->height, IPC_CREAT | 0600);
  shm.shmaddr = box->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(dpy, &shm);
  XSync(dpy, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    fprintf(stderr, "usage: %s drive|latency|strokes X0 Y0 X1 Y1 N [RATE]\n", argv[0]);
    return 2;
  }
  const char* what = argv[1];
  int x0 = atoi(argv[2]), y0 = atoi(argv[3]), x1 = atoi(argv[4]), y1 = atoi(argv[5]);
  dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  root = DefaultRootWindow(dpy);
  int event, error, major, minor;
  if (!XTestQueryExtension(dpy, &event, &error, &major, &minor) || !XShmQueryExtension(dpy)) {
    fprintf(stderr, "the X server lacks XTest or XShm\n");
    return 1;
  }
  XTestGrabControl(dpy, True);

  if (strcmp(what, "drive") == 0) {
    double seconds = atof(argv[6]);
    double rate = argc > 7 ? atof(argv[7]) : 60;
    int total = int(seconds * rate), moves = 0, row = 0;
    double start = now_ms();
    while (moves < total) {
      int y = y0 + (row++ * 16) % (y1 - y0 > 16 ? y1 - y0 : 16);
      int x = x0 + (row % 4) * 40;
      move(x, y);
      button(1);
      for (int k = 1; k <= 30 && moves < total; ++k, ++moves) {
        sleep_until(start + moves * 1e3 / rate);
        int px = x + k * 10;
        if (px > x1) px = x1;
        move(px, y + int(6 * std::sin(k * 0.4)));
      }
      button(0);
    }
    XSync(dpy, False);
    printf("done %d\n", moves);
    return 0;
  }

  open_box();
  if (strcmp(what, "latency") == 0) {
    int n = atoi(argv[6]);
    int per_row = (x1 - x0) / 12;
    if (per_row < 2) per_row = 2;
    printf("latency");
    double last = 0;
    int row = 0;
    for (int i = 0; i < n;) {
      int y = y0 + (row++ * 20) % (y1 - y0 > 20 ? y1 - y0 : 20);
      move(x0, y);
      button(1);
      sleep_ms(30);
      for (int k = 1; k < per_row && i < n; ++k, ++i) {
        sleep_until(last + 1e3 / 60);
        int x = x0 + k * 12;
        move(x, y);
        last = now_ms();
        double ms = wait_ink(x, y, last, 2000);
        printf(" %.2f", ms);
      }
      button(0);
      sleep_ms(30);
    }
    printf("\n");
    return 0;
  }

  if (strcmp(what, "strokes") == 0) {
    int n = atoi(argv[6]);
    int cols = (x1 - x0) / 40;
    if (cols < 1) cols = 1;
    // Rows as close as the box needs to hold them all: the last stroke's end must be fresh.
    int rows = (n + cols - 1) / cols, dy = rows > 0 ? (y1 - y0) / rows : 24;
    if (dy > 24) dy = 24;
    if (dy < 6) dy = 6;
    int lx = 0, ly = 0;
    double start = now_ms();
    for (int i = 0; i < n; ++i) {
      int x = x0 + (i % cols) * 40, y = y0 + (i / cols) * dy;
      XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
      XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
      for (int k = 1; k <= 3; ++k) XTestFakeMotionEvent(dpy, -1, x + k * 8, y, CurrentTime);
      XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
      XSync(dpy, False);
      lx = x + 24;
      ly = y;
    }
    double sent = now_ms();
    double ms = wait_ink(lx, ly, sent, 30000);
    printf("strokes %.1f %.1f\n", sent - start, ms);
    return 0;
  }
  fprintf(stderr, "unknown command %s\n", what);
  return 2;
}
