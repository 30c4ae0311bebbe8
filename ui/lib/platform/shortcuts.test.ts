// Key bindings: exact modifier sets, exact key text, the handler only on its event type.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { bindShortcut, type ShortcutOptions } from './shortcuts';

const installed: ((event: KeyboardEvent) => void)[] = [];

function bind(options: Omit<ShortcutOptions, 'handle'>) {
	const handle = vi.fn();
	installed.push(bindShortcut({ ...options, handle }));
	return handle;
}

function press(key: string, type: 'keydown' | 'keyup', init: KeyboardEventInit = {}): KeyboardEvent {
	const event = new KeyboardEvent(type, { key, cancelable: true, ...init });
	window.dispatchEvent(event);
	return event;
}

afterEach(() => {
	for (const handler of installed.splice(0)) {
		window.removeEventListener('keyup', handler);
		window.removeEventListener('keydown', handler);
	}
});

describe('bindShortcut', () => {
	const quit = { modifiers: [{ ctrlKey: true }, { metaKey: true }], bindKey: 'q', type: 'keydown' as const };
	it.each([
		['Ctrl+Q', true, 'q', { ctrlKey: true }],
		['Meta+Q', true, 'q', { metaKey: true }],
		['Ctrl+Q with Caps Lock', false, 'Q', { ctrlKey: true }],
		['Ctrl+Shift+Q', false, 'Q', { ctrlKey: true, shiftKey: true }],
		['Ctrl+Shift+q', false, 'q', { ctrlKey: true, shiftKey: true }],
		['Ctrl+Meta+Q', false, 'q', { ctrlKey: true, metaKey: true }],
		['Alt+Q', false, 'q', { altKey: true }],
		['Q alone', false, 'q', {}],
		['Ctrl+W', false, 'w', { ctrlKey: true }]
	])('%s matches the quit binding: %s', (_name, expected, key, modifiers) => {
		const handle = bind(quit);
		const down = press(key, 'keydown', modifiers);
		const up = press(key, 'keyup', modifiers);
		expect(handle).toHaveBeenCalledTimes(expected ? 1 : 0);
		expect([down.defaultPrevented, up.defaultPrevented]).toEqual([expected, expected]);
	});

	it.each([
		['keyup', undefined, 'keyup'],
		['keydown', 'keydown', 'keydown']
	] as const)('handles only on %s and prevents both', (_name, type, handledOn) => {
		const handle = bind({ modifiers: { altKey: true }, bindKey: 'ArrowLeft', type });
		const down = press('ArrowLeft', 'keydown', { altKey: true });
		const up = press('ArrowLeft', 'keyup', { altKey: true });
		expect(handle).toHaveBeenCalledTimes(1);
		expect(handle.mock.calls[0][0].type).toBe(handledOn);
		expect(down.defaultPrevented && up.defaultPrevented).toBe(true);
	});

	it('without modifiers wants every flag off', () => {
		const handle = bind({ bindKey: 'Escape' });
		expect(press('Escape', 'keyup', { shiftKey: true }).defaultPrevented).toBe(false);
		expect(press('Escape', 'keyup').defaultPrevented).toBe(true);
		expect(handle).toHaveBeenCalledTimes(1);
	});

	it.each([
		[true, false],
		['yes', true],
		[1, true]
	])('ignore answering %s leaves the event alone only when it is exactly true', (answer, handled) => {
		const handle = bind({ bindKey: 'k', ignore: () => answer });
		const event = press('k', 'keyup');
		expect(event.defaultPrevented).toBe(handled);
		expect(handle).toHaveBeenCalledTimes(handled ? 1 : 0);
	});

	it('returns the handler, which removing from both listeners unbinds', () => {
		const handle = vi.fn();
		const handler = bindShortcut({ bindKey: 'x', handle, type: 'keydown' });
		window.removeEventListener('keyup', handler);
		window.removeEventListener('keydown', handler);
		expect(press('x', 'keydown').defaultPrevented).toBe(false);
		expect(handle).not.toHaveBeenCalled();
	});
});
