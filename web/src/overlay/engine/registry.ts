// The registry of the drawing tools as the engine walks it: the current tool, the drag under
// way, and the work that a mode change, a change of tool or a clearing ends.

import { toolNodes, type Overlay, type PointerInput, type ToolNode } from '../state/overlay';

export { toolNodes };


/** The current tool's node; none for a tool id that names no tool (the tool event is taken as it comes). */
export function currentTool(o: Pick<Overlay, 'tools' | 'state'>): ToolNode | undefined {
  const tools: Partial<Record<string, ToolNode>> = o.tools;
  return Object.hasOwn(tools, o.state.currentTool) ? tools[o.state.currentTool] : undefined;
}

/** The tool whose drag is under way, if one is. */
export function draggingTool(o: Pick<Overlay, 'tools'>): ToolNode | null {
  for (const node of toolNodes(o)) if (node.dragging?.()) return node;
  return null;
}

/** The pointer of a press that starts a drag: captured, and the drag's owner. */
export function holdPointer(o: Overlay, e: PointerInput): void {
  try {
    o.env.canvas.setPointerCapture?.(e.pointerId);
  } catch {
    // The pointer is no longer active: its release will not come through the capture.
  }
  o.state.dragPointer = e.pointerId;
}

/** The work a mode change ends: the text being typed is committed. */
export function settleTools(o: Overlay, except?: ToolNode): void {
  for (const node of toolNodes(o)) if (node !== except) node.settle?.();
}

/** The work a change of tool or a clearing ends: the triangle's corners placed so far. */
export function dropTools(o: Overlay): void {
  for (const node of toolNodes(o)) node.drop?.();
}

/** Drops every drag under way without committing it. */
export function abortDrags(o: Overlay): void {
  for (const node of toolNodes(o)) node.abort?.();
  o.state.pendingShape = null;
  o.state.dragPointer = null;
}

