// The overlay page: the drawing surface over the whole screen.

import { emitEvent, inShell, invokeCommand, listenEvent, markStarted, refuseEngineMenu } from './bus';
import { trackModifierKeys } from './bus/commands';
import { translate } from './bus/i18n';
import { createOverlay, type Overlay } from './overlay/state/overlay';
import { pageEnv, startOverlay } from './overlay/start';
import { layersOf } from './overlay/picture/layers';

refuseEngineMenu();
trackModifierKeys();

const canvas = document.getElementById('canvas') as HTMLCanvasElement;
const ctx = canvas.getContext('2d') as CanvasRenderingContext2D;
const underlay = document.getElementById('underlay') as HTMLCanvasElement | null;

const overlay: Overlay = createOverlay(
  pageEnv(
    canvas,
    ctx,
    {
      invokeCommand,
      emitEvent,
      translate: (key, params) => translate(key, params),
    },
    underlay,
  ),
);

// Browser tests reach the engine through an object they put on the page before it loads.
const testHook = (globalThis as { __VELLORIN_TEST__?: { overlay?: Overlay; layers?: () => unknown } }).__VELLORIN_TEST__;
if (!inShell && testHook && typeof testHook === 'object') {
  testHook.overlay = overlay;
  testHook.layers = () => layersOf(overlay);
}

// Started once every listener is registered and the settings changed meanwhile are caught up.
void startOverlay(overlay, canvas, listenEvent).then(markStarted);
