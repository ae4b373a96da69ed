// The width of an element's box, followed with a resize observer; 400 pixels until measured.

import { useEffect, useRef, useState } from 'preact/hooks';

export const UNMEASURED_WIDTH = 400;

export function useBoxWidth<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  const [width, setWidth] = useState(UNMEASURED_WIDTH);
  useEffect(() => {
    const element = ref.current;
    if (element === null || typeof ResizeObserver !== 'function') return undefined;
    let frame = 0;
    const observer = new ResizeObserver((entries) => {
      const measured = Math.floor(entries[entries.length - 1]?.contentRect.width ?? 0);
      // A hidden box measures 0; the grid keeps its last width rather than failing.
      if (measured <= 0) return;
      // Re-rendering inside the observer's callback would resize the box again in the same
      // frame, which the browser reports as an error; the next frame is soon enough.
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => setWidth(measured));
    });
    observer.observe(element);
    return () => {
      cancelAnimationFrame(frame);
      observer.disconnect();
    };
  }, []);
  return { ref, width };
}
