// The overlay page: the drawing surface over the whole screen.

import { emitEvent, inShell, invokeCommand, listenEvent, markStarted } from './bus';
import { applyLanguageSetting, followLanguage, translate } from './bus/i18n';
import { loadSettings } from './bus/settings';
import { applyTheme } from './bus/theme';
import { createOverlay, type Overlay } from './overlay/overlay';
import { pageEnv, startOverlay } from './overlay/start';

const canvas = document.getElementById('canvas') as HTMLCanvasElement;
const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
const underlay = document.getElementById('underlay') as HTMLCanvasElement | null;

const overlay: Overlay = createOverlay(
  pageEnv(
    canvas,
    ctx,
    {
      invokeCommand: (command, args) => invokeCommand(command, args),
      emitEvent,
      translate: (key, params) => translate(key, params),
    },
    underlay,
  ),
);

// The language before the first worksheet is named after it.
const settings = loadSettings();
applyTheme(settings.theme);
applyLanguageSetting(settings);
overlay.state.showTriAngles = Boolean(settings.triAngles);

if (!inShell) document.body.classList.add('mock');

// Browser tests reach the engine through an object they put on the page before it loads.
const testHook = (globalThis as { __VELLORIN_TEST__?: { overlay?: Overlay } }).__VELLORIN_TEST__;
if (!inShell && testHook && typeof testHook === 'object') testHook.overlay = overlay;

startOverlay(overlay, canvas, listenEvent);
// A change of language reaches the overlay as an event; it is not reloaded.
followLanguage(() => overlay.hooks.refreshStatus(), listenEvent);
markStarted();
