// The press ripple: where the disc starts, and that it goes when its animation ends.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { ripple } from './ripple';

let finish: () => void;
beforeEach(() => {
	// jsdom has no Web Animations; the engine's own is what spreads the disc.
	HTMLElement.prototype.animate = vi.fn(() => {
		const finished = new Promise<void>((done) => (finish = done));
		return { finished } as unknown as Animation;
	});
});
afterEach(() => {
	delete (HTMLElement.prototype as Partial<HTMLElement>).animate;
	document.body.replaceChildren();
});

function pressedButton(centered: boolean) {
	const button = document.createElement('button');
	document.body.append(button);
	button.getBoundingClientRect = () => ({ left: 100, top: 50, width: 40, height: 20 }) as DOMRect;
	const stop = ripple({ centered })(button);
	button.dispatchEvent(new PointerEvent('pointerdown', { clientX: 110, clientY: 55 }));
	return { button, stop };
}

it.each([
	[true, '-20px', '-30px'],
	[false, '-30px', '-35px']
])('centred %s starts the disc at left %s, top %s', async (centered, left, top) => {
	const { button } = pressedButton(centered);
	expect(button.classList.contains('overflow-hidden')).toBe(true);
	const disc = button.querySelector<HTMLElement>('.ripple')!;
	expect([disc.style.width, disc.style.left, disc.style.top]).toEqual(['80px', left, top]);
	finish();
	await vi.waitFor(() => expect(button.querySelector('.ripple')).toBeNull());
});

it('stops listening when detached', () => {
	const button = document.createElement('button');
	ripple()(button)?.();
	button.dispatchEvent(new PointerEvent('pointerdown'));
	expect(button.querySelector('.ripple')).toBeNull();
});
