/* A minimal editor stand-in for the end-to-end tests: one top-level Xlib window that
 * publishes its process id (_NET_WM_PID), as GTK programs do but bare Xlib programs do
 * not. Copies of it are started under editor names ("blender.exe").
 *
 * SIGUSR1 iconifies the window, SIGUSR2 withdraws it (hidden), SIGHUP shows it again;
 * SIGTERM ends the program. It prints "ready <window id>" once the window is mapped. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static volatile sig_atomic_t g_request = 0;
static volatile sig_atomic_t g_stop = 0;

static void on_signal(int sig) {
  if (sig == SIGTERM || sig == SIGINT)
    g_stop = 1;
  else
    g_request = sig;
}

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "pid_window: cannot open the display\n");
    return 1;
  }
  int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 320, 200, 1,
                                      BlackPixel(display, screen), WhitePixel(display, screen));
  const char* title = argc > 1 ? argv[1] : "pid_window";
  XStoreName(display, window, title);
  unsigned long pid = (unsigned long)getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, (unsigned char*)&pid, 1);
  XSelectInput(display, window, StructureNotifyMask);

  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_signal;
  sigaction(SIGUSR1, &action, NULL);
  sigaction(SIGUSR2, &action, NULL);
  sigaction(SIGHUP, &action, NULL);
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);

  XMapWindow(display, window);
  XFlush(display);
  int announced = 0;
  while (!g_stop) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && !announced) {
        printf("ready %lu\n", (unsigned long)window);
        fflush(stdout);
        announced = 1;
      }
    }
    int request = g_request;
    g_request = 0;
    if (request == SIGUSR1) XIconifyWindow(display, window, screen);
    if (request == SIGUSR2) XWithdrawWindow(display, window, screen);
    if (request == SIGHUP) XMapRaised(display, window);
    if (request) XFlush(display);
    usleep(10000);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
