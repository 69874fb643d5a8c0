"""The pages' bus in the real program: command answers and failures, events from the host and
from the pages, each through the bus module that the pages themselves load."""

import json
import unittest

import harness
from harness import wait_until

PAGES = ("overlay", "toolbar")


setUpModule = harness.require_program


class SharedRun(harness.SharedProgram):
    """One run of the program, shared by the tests of a class (no window manager needed)."""

    def bus(self, window, script):
        return self.app.bus(window, script)


class Commands(SharedRun):

    def call(self, window, command, args_js="undefined"):
        """invokeCommand(command, <args_js>) in the page: {ok, value} or {ok, error, type}."""
        return self.bus(window, """
            try {
              return {ok: true, value: await bus.invokeCommand(%s, %s)};
            } catch (e) {
              return {ok: false, error: e, type: typeof e};
            }
        """ % (json.dumps(command), args_js))

    def test_a_json_answer_comes_back_as_it_was_sent(self):
        value = self.bus("overlay", r"""
            const sent = {
              numbers: [0, 0.1, -0, 1 / 3, -2.5e-8, 1e21, 5e-324, 1.7976931348623157e308, -9007199254740991,
                        2 ** 53 + 2],
              text: 'q"uote \\ back\\slash </script><!-- \u2028 \u2029 \u0000\u0007\u001f \u00e9 \ud83d\ude00 \ufeff',
              nested: {b: {c: [[], {}, [null, true, false]], '': 'empty key', '</script>': 1, 'a"\\b': 2},
                       a: 'after b'},
            };
            const got = await bus.invokeCommand('test_echo', {value: sent});
            return {sent: JSON.stringify(sent), got: JSON.stringify(got), zero: typeof got.numbers[2]};
        """)
        # Same members in the same order, same numbers, same characters.
        self.assertEqual(value["got"], value["sent"])
        self.assertEqual(value["zero"], "number")

    def test_numbers_are_read_and_written_back_exactly(self):
        # As raw argument text: JSON.stringify would write -0 as 0 and 1E2 as 100.
        texts = ["-0", "-0.0", "0.1", "1E2", "-1e-7", "5e-324", "2.2250738585072014e-308", "9007199254740993",
                 "12345678901234567890123", "0.30000000000000004", "1.7976931348623157e308", "123456789012.5e-3"]
        wrong = self.app.eval("toolbar", """
            const wrong = [];
            for (const text of %s) {
              try {
                const got = await window.__VELLORIN_SHELL__.invoke('test_echo', '{"value":' + text + '}');
                if (!Object.is(got, JSON.parse(text))) wrong.push([text, Object.is(got, -0) ? '-0' : String(got)]);
              } catch (e) {
                wrong.push([text, String(e)]);
              }
            }
            return wrong;
        """ % json.dumps(texts))
        self.assertEqual(wrong, [])

    def test_a_bytes_answer_arrives_unchanged(self):
        for window in PAGES:
            with self.subTest(window=window):
                value = self.bus(window, """
                    const got = await bus.invokeCommand('test_bytes');
                    return {isBytes: got instanceof Uint8Array, items: Array.from(got)};
                """)
                self.assertTrue(value["isBytes"])
                self.assertEqual(value["items"], list(range(256)))

    def test_failures_reject_with_the_plain_error_text(self):
        message = 'it "failed" \\ </script> \u2028 ü'
        cases = [
            ("test_error", json.dumps({"message": message}), message),
            ("test_error", "{}", "test error"),
            ("no_such_command", "{}", "command no_such_command not found"),
            # Near misses of a real command's name run nothing (this one would end the program).
            ("Quit_app", "{}", "command Quit_app not found"),
            ("quit_app ", "{}", "command quit_app  not found"),
        ]
        for window in PAGES:
            for command, args, expected in cases:
                with self.subTest(window=window, command=command, args=args):
                    self.assertEqual(self.call(window, command, args),
                                     {"ok": False, "error": expected, "type": "string"})
        self.assertTrue(self.app.running())

    def test_argument_errors_name_the_key_and_the_command(self):
        frame = {"width": "x", "height": 300, "dx": 0, "dy": 0, "stripX": 0, "stripY": 0, "stripW": 10,
                 "stripH": 10}
        cases = [
            ("set_toolbar_frame", json.dumps(frame), "width"),
            ("set_toolbar_frame", json.dumps({k: v for k, v in dict(frame, width=50).items() if k != "stripH"}),
             "stripH"),
            ("test_echo", "{}", "value"),
            ("test_echo", "new Uint8Array([1, 2, 3])", "value"),
            ("test_task", "{}", "value"),  # answered from the task
        ]
        before = self.app.window("toolbar")
        for command, args, key in cases:
            with self.subTest(command=command, args=args):
                answer = self.call("toolbar", command, args)
                self.assertFalse(answer["ok"], answer)
                self.assertEqual(answer["type"], "string")
                self.assertTrue(answer["error"].startswith("invalid args `%s` for command `%s`: " % (key, command)),
                                answer["error"])
        # The refused frames neither moved nor resized the toolbar.
        after = self.app.window("toolbar")
        self.assertEqual([after[k] for k in ("x", "y", "width", "height")],
                         [before[k] for k in ("x", "y", "width", "height")])

    def test_task_answers_reach_their_own_calls(self):
        value = self.bus("overlay", r"""
            const one = await bus.invokeCommand('test_task',
                                                {value: {a: [1, 0.5, 'x'], b: null, t: '</script>\u2028'}});
            // Many at once: each call gets its own answer, whatever order the tasks finish in.
            const many = await Promise.all(Array.from({length: 32}, (_, i) =>
                bus.invokeCommand('test_task', {value: {i, text: 'n' + i}})));
            return {one, many};
        """)
        self.assertEqual(value["one"], {"a": [1, 0.5, "x"], "b": None, "t": "</script>\u2028"})
        self.assertEqual(value["many"], [{"i": i, "text": "n%d" % i} for i in range(32)])


class Events(SharedRun):
    """Every test listens to event names of its own: the bus has no way to unregister."""

    def listen(self, *names):
        self.app.listen(PAGES, names)

    def heard(self, window, name):
        return self.app.heard(window, name)

    def wait_heard(self, name, count, timeout=20):
        for window in PAGES:
            wait_until(lambda: len(self.heard(window, name)) >= count, timeout=timeout)
        return {window: self.heard(window, name) for window in PAGES}

    def test_a_hostile_host_event_arrives_unchanged_in_both_pages(self):
        self.listen("e2e://hostile")
        # Sent as raw bytes: quotes, backslashes, script end tags, the two line separators that
        # a script source cannot hold, and bytes that are no UTF-8.
        raw = (b'{"text":"q\\"uote \\\\ back\\\\slash </script><script>throw 1</script> '
               b'\xe2\x80\xa8 \xe2\x80\xa9 \\u2028 bad:\xff|\xc3(|\xed\xa0\x80|\xf0\x9f\x98|\xc0\xaf end",'
               b'"</script>":["\xe2\x80\xa9", -0.5, {"k\\\\":null}]}')
        expected = {
            "text": 'q"uote \\ back\\slash </script><script>throw 1</script> \u2028 \u2029 \u2028 '
                    'bad:\ufffd|\ufffd(|\ufffd\ufffd\ufffd|\ufffd|\ufffd\ufffd end',
            "</script>": ["\u2029", -0.5, {"k\\": None}],
        }
        self.app.emit("e2e://hostile", raw_payload=raw)
        for window, heard in self.wait_heard("e2e://hostile", 1).items():
            with self.subTest(window=window):
                self.assertEqual(heard, [expected])
                self.assertEqual(list(heard[0]), list(expected))
        self.assertTrue(self.app.running())

    def test_a_page_hears_its_own_events_and_the_other_page_hears_them_too(self):
        self.listen("e2e://own")
        for sender in PAGES:
            self.bus(sender, r"""
                await bus.emitEvent('e2e://own', {from: window.__VELLORIN_SHELL__.label,
                                    text: 'q"\\ </script> \u2028\u2029', n: [0.1, -3]});
                return true;
            """)
        expected = [{"from": sender, "text": 'q"\\ </script> \u2028\u2029', "n": [0.1, -3]} for sender in PAGES]
        for window, heard in self.wait_heard("e2e://own", 2).items():
            with self.subTest(window=window):
                self.assertEqual(heard, expected)

    def test_the_overlays_status_reaches_the_toolbar_with_its_keys_in_order(self):
        self.app.listen(["toolbar"], ["vellorin://status"])
        self.app.emit("vellorin://tool", "eraser")  # the overlay publishes its status again
        heard = wait_until(lambda: [s for s in self.app.heard("toolbar", "vellorin://status") if s["tool"] == "eraser"])
        self.assertTrue(heard, "the toolbar heard no status")
        self.assertEqual(list(heard[-1]), ["mode", "tool", "hint", "axisCalibrated", "magnifying", "board"])

    def test_events_from_several_sources_arrive_in_the_order_sent(self):
        self.listen("e2e://seq")
        sent = []

        def from_host(count):
            for _ in range(count):
                self.app.emit("e2e://seq", {"n": len(sent), "from": "host"})
                sent.append({"n": len(sent), "from": "host"})

        def from_page(window, count):
            items = [{"n": len(sent) + k, "from": window} for k in range(count)]
            self.bus(window, "for (const p of %s) await bus.emitEvent('e2e://seq', p); return true;"
                     % json.dumps(items))
            sent.extend(items)

        from_host(150)
        for _ in range(3):
            from_page("overlay", 5)
            from_host(20)
            from_page("toolbar", 5)
            from_page("overlay", 2)
            from_host(1)
        for window, heard in self.wait_heard("e2e://seq", len(sent)).items():
            with self.subTest(window=window):
                self.assertEqual(heard, sent)


if __name__ == "__main__":
    unittest.main()
