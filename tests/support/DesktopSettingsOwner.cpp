// Answers a test display's desktop questions from the X server: it owns the
// display's settings selection and publishes a light theme at scale 1, the
// defaults a desktop without settings gives. JUCE reads both from there when
// its window system comes up; without them it forks gsettings from a process
// of many threads, and under AddressSanitizer such a fork can stop for good
// before it reaches exec (another thread held the allocator's lock), which a
// test's temporary folder then waits for. Prints "ready" once the settings
// can be read, and keeps them until the server goes or the process is ended.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
    class SettingsEncoder
    {
    public:
        void addString (const std::string& name, const std::string& value)
        {
            addHeader (1, name);
            add32 ((std::uint32_t)value.size());
            addPadded (value);
            ++count;
        }

        void addInteger (const std::string& name, std::int32_t value)
        {
            addHeader (0, name);
            add32 ((std::uint32_t)value);
            ++count;
        }

        /** The property's bytes: byte order, serial, count, then the settings. */
        std::vector<unsigned char> bytes() const
        {
            std::vector<unsigned char> all;
            all.push_back (nativeOrder());
            all.insert (all.end(), 3, 0);
            append32 (all, 0);
            append32 (all, count);
            all.insert (all.end(), body.begin(), body.end());
            return all;
        }

    private:
        static unsigned char nativeOrder()
        {
            const std::uint16_t probe = 1;
            return *reinterpret_cast<const unsigned char*> (&probe) == 1 ? LSBFirst : MSBFirst;
        }

        static void append32 (std::vector<unsigned char>& to, std::uint32_t value)
        {
            auto const* raw = reinterpret_cast<const unsigned char*> (&value);
            to.insert (to.end(), raw, raw + sizeof (value));
        }

        void add32 (std::uint32_t value) { append32 (body, value); }

        void addPadded (const std::string& text)
        {
            body.insert (body.end(), text.begin(), text.end());
            body.insert (body.end(), (4 - text.size() % 4) % 4, 0);
        }

        void addHeader (unsigned char type, const std::string& name)
        {
            body.push_back (type);
            body.push_back (0);
            const auto length = (std::uint16_t)name.size();
            auto const* raw = reinterpret_cast<const unsigned char*> (&length);
            body.insert (body.end(), raw, raw + sizeof (length));
            addPadded (name);
            add32 (0); // serial of the last change
        }

        std::vector<unsigned char> body;
        std::uint32_t count = 0;
    };

    /** The server's time now, from a property change of our own window: a
        selection is taken at a real time, not at "current time". */
    Time serverTime (Display* display, Window window)
    {
        const auto atom = XInternAtom (display, "OKARI_TIMESTAMP", False);
        const unsigned char none = 0;
        XChangeProperty (display, window, atom, XA_INTEGER, 8, PropModeAppend, &none, 0);

        for (XEvent event;;)
        {
            XWindowEvent (display, window, PropertyChangeMask, &event);

            if (event.type == PropertyNotify && event.xproperty.atom == atom)
                return event.xproperty.time;
        }
    }
} // namespace

int main()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "desktop settings: no display\n");
        return 1;
    }

    const auto screen = DefaultScreen (display);
    const auto root = RootWindow (display, screen);
    const auto window = XCreateSimpleWindow (display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput (display, window, PropertyChangeMask);

    SettingsEncoder settings;
    settings.addString ("Net/ThemeName", "Adwaita");
    settings.addInteger ("Gdk/WindowScalingFactor", 1);
    const auto bytes = settings.bytes();

    const auto settingsAtom = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
    XChangeProperty (display, window, settingsAtom, settingsAtom, 8, PropModeReplace, bytes.data(), (int)bytes.size());

    const auto selection = XInternAtom (display, ("_XSETTINGS_S" + std::to_string (screen)).c_str(), False);
    const auto time = serverTime (display, window);
    XSetSelectionOwner (display, selection, window, time);

    if (XGetSelectionOwner (display, selection) != window)
    {
        std::fprintf (stderr, "desktop settings: another program owns them\n");
        return 1;
    }

    // Clients that came up before us hear that a settings manager is there.
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = XInternAtom (display, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = (long)time;
    announce.xclient.data.l[1] = (long)selection;
    announce.xclient.data.l[2] = (long)window;
    XSendEvent (display, root, False, StructureNotifyMask, &announce);
    XSync (display, False);

    std::puts ("ready");
    std::fflush (stdout);

    XSelectInput (display, window, NoEventMask);

    for (XEvent event;;)
    {
        XNextEvent (display, &event);

        if (event.type == SelectionClear)
            return 0;
    }
}
