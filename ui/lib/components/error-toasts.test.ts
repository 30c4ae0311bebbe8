// Toasts and the alert panel: what they show, what their controls do, and which text a copy takes.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import AlertPanel from './AlertPanel.svelte';
import ErrorToast from './ErrorToast.svelte';
import ErrorToastStack from './ErrorToastStack.svelte';
import type { ErrorNotice } from '$lib/platform/error-list.svelte';

const writeText = vi.fn(() => Promise.resolve());
beforeEach(() => vi.stubGlobal('navigator', { clipboard: { writeText } }));
afterEach(() => {
	vi.unstubAllGlobals();
	writeText.mockClear();
});

const notice = (fields: Partial<ErrorNotice> = {}): ErrorNotice => ({
	id: 'n1',
	message: 'SCAN | disk gone',
	type: 'warning',
	copyable: false,
	timestamp: 0,
	...fields
});

describe('ErrorToast', () => {
	it.each([
		['the detail when there is one', { detail: 'stack trace' }, 'stack trace'],
		['the message otherwise', {}, 'SCAN | disk gone']
	])('copies %s when its text is clicked', async (_, fields, copied) => {
		render(ErrorToast, { props: notice(fields) });
		await fireEvent.click(screen.getByTitle('Click to copy error'));
		expect(writeText).toHaveBeenCalledWith(copied);
	});

	it('shows the kind, the context badge and the optional controls', async () => {
		const onRetry = vi.fn();
		const onDismiss = vi.fn();
		render(ErrorToast, {
			props: {
				...notice({ type: 'info', context: 'Scan', copyable: true, href: '/app' }),
				onRetry,
				onDismiss
			}
		});
		expect(screen.getByRole('alert').className).toContain('alert-info');
		expect(screen.getByText('Scan').className).toContain('badge');
		await fireEvent.click(screen.getByTitle('Retry'));
		await fireEvent.click(screen.getByTitle('Dismiss'));
		await fireEvent.click(screen.getByTitle('Copy error'));
		expect(onRetry).toHaveBeenCalledOnce();
		expect(onDismiss).toHaveBeenCalledWith('n1');
		expect(writeText).toHaveBeenCalledWith('SCAN | disk gone');
		expect(screen.getByTitle('Navigate back').getAttribute('href')).toBe('/app');
	});

	it('offers no copy, retry or back control unless asked', () => {
		render(ErrorToast, { props: notice() });
		expect(screen.queryByTitle('Copy error')).toBeNull();
		expect(screen.queryByTitle('Retry')).toBeNull();
		expect(screen.queryByTitle('Navigate back')).toBeNull();
	});

	it('is an error alert when the entry has no kind', () => {
		render(ErrorToast, { message: 'm' });
		expect(screen.getByRole('alert').className).toContain('alert-error');
	});
});

describe('ErrorToastStack', () => {
	it('shows one toast per entry in list order', () => {
		render(ErrorToastStack, {
			errors: [notice({ id: 'a', message: 'first' }), notice({ id: 'b', message: 'second' })]
		});
		expect(screen.getAllByRole('alert').map((a) => a.textContent?.includes('first'))).toEqual([true, false]);
	});
});

describe('AlertPanel', () => {
	it('without actions shows the icon, the badge and the message only', () => {
		render(AlertPanel, { props: { message: 'Nothing found', context: 'Search' } });
		expect(screen.getByRole('heading', { name: 'Nothing found' })).toBeTruthy();
		expect(screen.getByText('Search')).toBeTruthy();
		expect(screen.queryAllByRole('button')).toEqual([]);
		expect(screen.queryAllByRole('link')).toEqual([]);
		expect(screen.getByRole('alert').className).toContain('alert-warning');
	});

	it('offers each action with its label and copies the detail', async () => {
		const onRetry = vi.fn();
		const onDismiss = vi.fn();
		render(AlertPanel, {
			message: 'Lookup failed',
			detail: 'HTTP 503',
			copyable: true,
			href: '/app',
			onRetry,
			onDismiss,
			id: 'p1',
			retryLabel: 'Riprova'
		});
		await fireEvent.click(screen.getByRole('button', { name: 'Riprova' }));
		await fireEvent.click(screen.getByTitle('Copy'));
		await fireEvent.click(screen.getByTitle('Dismiss'));
		expect(onRetry).toHaveBeenCalledOnce();
		expect(writeText).toHaveBeenCalledWith('HTTP 503');
		expect(onDismiss).toHaveBeenCalledWith('p1');
		expect(screen.getByRole('link', { name: 'Back' }).getAttribute('href')).toBe('/app');
	});
});
