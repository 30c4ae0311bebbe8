// The overlay and its panel: shown while bound true, closed (and the binding told) by a click on the
// layer, by Escape, or by its own timer; clicks inside the panel keep it open.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { createRawSnippet, flushSync } from 'svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import Overlay from './Overlay.svelte';
import OverlayPanel from './OverlayPanel.svelte';
import LibraryCreationButtons from './LibraryCreationButtons.svelte';
import OverlayWithPanel from './test-hosts/OverlayWithPanel.svelte';

const html = (markup: string) => createRawSnippet(() => ({ render: () => markup }));

beforeEach(() => {
	// jsdom has no Web Animations; transitions run on the engine's own.
	Element.prototype.animate = vi.fn(() => {
		const animation = { finished: Promise.resolve(), cancel() {}, onfinish: null as null | (() => void) };
		queueMicrotask(() => animation.onfinish?.());
		return animation as unknown as Animation;
	});
});
afterEach(() => {
	delete (Element.prototype as Partial<Element>).animate;
	vi.useRealTimers();
});

/** Renders an overlay whose `show` is bound both ways to the returned state, as a parent's `bind:show`. */
function bound(props: { fullWidth?: boolean; disappear?: number } = {}) {
	const state = $state({ show: true });
	const view = render(Overlay, {
		props: {
			get show() {
				return state.show;
			},
			set show(value: boolean) {
				state.show = value;
			},
			...props,
			children: html('<button>inside</button>')
		}
	});
	return { state, view };
}

const layer = () => screen.queryByTestId('overlay');

describe('Overlay', () => {
	it.each([
		['a click on the layer', () => fireEvent.click(layer()!)],
		['Escape released', () => fireEvent.keyUp(window, { key: 'Escape' })]
	])('closes on %s and tells the binding', async (_, act) => {
		const { state } = bound();
		expect(layer()!.className).toContain('backdrop-blur-sm');
		await act();
		expect(state.show).toBe(false);
		await vi.waitFor(() => expect(layer()).toBeNull());
	});

	it.each([
		['Escape pressed down only', () => fireEvent.keyDown(window, { key: 'Escape' })],
		['Escape released with a modifier', () => fireEvent.keyUp(window, { key: 'Escape', shiftKey: true })],
		['another key released', () => fireEvent.keyUp(window, { key: 'Enter' })]
	])('stays open on %s', async (_, act) => {
		const { state } = bound();
		await act();
		expect(state.show).toBe(true);
		expect(layer()).toBeTruthy();
	});

	it('without full width lets pointer events through and ignores clicks on the layer', async () => {
		const { state } = bound({ fullWidth: false });
		expect(layer()!.className).toContain('pointer-events-none');
		await fireEvent.click(layer()!);
		expect(state.show).toBe(true);
	});

	it('closes itself when its time is up, and not before', () => {
		vi.useFakeTimers();
		const { state } = bound({ disappear: 2000 });
		vi.advanceTimersByTime(1999);
		expect(state.show).toBe(true);
		vi.advanceTimersByTime(1);
		expect(state.show).toBe(false);
	});

	it('drops its timer when closed earlier', async () => {
		vi.useFakeTimers();
		const { state, view } = bound({ disappear: 2000 });
		await fireEvent.keyUp(window, { key: 'Escape' });
		state.show = true;
		await view.rerender({ show: true });
		vi.advanceTimersByTime(1500);
		expect(state.show).toBe(true);
	});

	it('shows nothing while not shown', () => {
		render(Overlay, { show: false, children: html('<p>hidden</p>') });
		expect(layer()).toBeNull();
		expect(screen.queryByText('hidden')).toBeNull();
	});
});

describe('OverlayPanel', () => {
	it('holds its head and content, and a click inside does not reach the overlay', async () => {
		const outside = vi.fn();
		const { container } = render(OverlayPanel, {
			id: 'resolve-panel',
			extraStyles: 'h-96',
			head: html('<h3>Pick a source</h3>'),
			children: html('<button>Source A</button>')
		});
		container.addEventListener('click', outside);
		const panel = container.querySelector('#resolve-panel')!;
		expect([...panel.classList]).toEqual(
			expect.arrayContaining(['max-w-lg', 'mx-auto', 'rounded-t-2xl', 'h-96'])
		);
		expect(screen.getByRole('heading', { name: 'Pick a source' }).parentElement!.className).toContain(
			'border-b'
		);
		expect(screen.getByRole('button', { name: 'Source A' }).parentElement!.className).toContain(
			'max-h-[70vh]'
		);
		await fireEvent.click(screen.getByRole('button', { name: 'Source A' }));
		flushSync();
		expect(outside).not.toHaveBeenCalled();
	});

	it('is not centred when told, and has no head block without a head', () => {
		const { container } = render(OverlayPanel, { center: false, children: html('<p>body</p>') });
		const panel = container.querySelector('#overlay-panel')!;
		expect(panel.classList.contains('mx-auto')).toBe(false);
		expect(panel.querySelector('.border-b')).toBeNull();
	});
});

describe('Overlay with a panel', () => {
	it('runs the handlers inside the panel and stays open; a click beside the panel closes it', async () => {
		const onChoose = vi.fn();
		render(OverlayWithPanel, { onChoose });
		await fireEvent.click(screen.getByRole('button', { name: 'Source A' }));
		expect(onChoose).toHaveBeenCalledOnce();
		expect(screen.getByRole('status').textContent).toBe('open');
		await fireEvent.click(layer()!);
		expect(screen.getByRole('status').textContent).toBe('closed');
		await vi.waitFor(() => expect(layer()).toBeNull());
	});
});

describe('LibraryCreationButtons', () => {
	const cards = () =>
		screen.getAllByRole('link').map((link) => [link.textContent?.trim(), link.getAttribute('href')]);

	it.each([
		[
			{},
			[
				['Scan Network', '/app/welcome/ssdp'],
				['Add Folder', '/app/library/new/files'],
				['Add DLNA (manually)', '/app/library/new/dlna']
			]
		],
		[
			{ showSmb: true, showScanNetwork: false },
			[
				['Add Folder', '/app/library/new/files'],
				['Add DLNA (manually)', '/app/library/new/dlna'],
				['SMB Share', '/app/library/new/smb']
			]
		]
	])('with %o offers, in order, %j', (props, expected) => {
		render(LibraryCreationButtons, props);
		expect(cards()).toEqual(expected);
	});

	it('highlights the network scan card', () => {
		render(LibraryCreationButtons, { showSmb: true });
		const [scan, ...rest] = screen.getAllByRole('link');
		expect(scan.classList.contains('bg-primary')).toBe(true);
		expect(rest.some((link) => link.classList.contains('bg-primary'))).toBe(false);
	});
});
