import ctypes
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
N="4"
for name in [":N", "unix/foo:N", "tcp/:N", "localhost/unix:N", "foo/:N", "unix/:N", "/tmp/.X11-unix/XN", "/tmp/.X11-unix/XN.0", ":+N", "a/b/unix:N", "unix:N", "unix/unix:N", "inet/unix:N", ":N.0.0", ":N.1", "local/:N", "UNIX/:N"]:
    n = name.replace("N", N)
    d = x.XOpenDisplay(n.encode())
    print(repr(n), "opened" if d else "refused")
