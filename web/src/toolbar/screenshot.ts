// The toolbar's half of a screenshot: it only starts it; the overlay captures the screen and
// lets the user drag the rectangle.

import { eventNames, sendEvent } from '../bus';
import { closePanels } from './layout';

/** The camera button and the toolbar's screenshot key. */
export function startScreenshot(): void {
  closePanels();
  sendEvent(eventNames.shotBegin);
}
