// The live check of a typed share address: one check after the last edit, only the newest answer shown,
// the answer's status and access read into what the field says, and a failed check reported.
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { errorList } from '$lib/platform/error-list.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import type { SmbConnectivityResult } from '$lib/smb/commands';
import SmbAddressField from './SmbAddressField.svelte';
import BoundAddressField from './test-hosts/BoundAddressField.svelte';

let host: FakeHost;
let answers: ((result: SmbConnectivityResult) => void)[];
let failure: string | undefined;

beforeEach(() => {
	vi.useFakeTimers();
	answers = [];
	failure = undefined;
	host = installFakeHost({
		check_smb_connectivity: () => {
			if (failure) throw failure;
			return new Promise((resolve) => answers.push(resolve));
		}
	});
	errorList.clear();
});

afterEach(() => {
	vi.useRealTimers();
	host.uninstall();
});

const input = () => screen.getByRole('textbox') as HTMLInputElement;
const loginGiven = () => screen.getByRole('checkbox', { name: 'login given' });
const status = () => screen.getByTestId('smb-status').textContent?.trim();
const checks = () => host.calls.filter((call) => call.cmd === 'check_smb_connectivity').map((c) => c.args);

async function type(...texts: string[]) {
	for (const text of texts) {
		await fireEvent.input(input(), { target: { value: text } });
		await vi.advanceTimersByTimeAsync(100);
	}
}

/** Answers the oldest pending check and lets the field render it. */
async function answer(result: SmbConnectivityResult) {
	answers.shift()!(result);
	await vi.advanceTimersByTimeAsync(0);
}

describe('SmbAddressField', () => {
	it('checks once, 300 ms after the last edit, with only host, share and port', async () => {
		render(SmbAddressField);
		await type('smb://ann:pw@nas', 'smb://ann:pw@nas:1445/mu', 'smb://ann:pw@nas:1445/music/Jazz');
		expect(status()).toBe('');
		await vi.advanceTimersByTimeAsync(150);
		expect(checks()).toEqual([]);
		await vi.advanceTimersByTimeAsync(50);
		expect(status()).toBe('Checking share...');
		expect(checks()).toEqual([{ host: 'nas', share: 'music', port: 1445 }]);
		await answer({ status: 'ok', code: null, access: 'anonymous' });
		expect(status()).toBe('Connected');
		expect(input().className).toContain('input-success');
	});

	it('drops the answer of an address edited since', async () => {
		render(SmbAddressField);
		await type('nas/music');
		await vi.advanceTimersByTimeAsync(300);
		await type('nas/musi');
		await answer({ status: 'error', code: 'share_not_found', access: null });
		expect(status()).toBe('');
		await vi.advanceTimersByTimeAsync(300);
		await answer({ status: 'ok', code: null, access: 'anonymous' });
		expect(status()).toBe('Connected');
		expect(checks()).toEqual([
			{ host: 'nas', share: 'music' },
			{ host: 'nas', share: 'musi' }
		]);
	});

	it.each(['smb://nas', 'ftp://nas/music', 'smb:///music'])(
		'calls %s invalid at once, unchecked',
		async (text) => {
			render(SmbAddressField);
			await fireEvent.input(input(), { target: { value: text } });
			expect(status()).toBe('Invalid address');
			expect(input().className).toContain('input-error');
			await vi.advanceTimersByTimeAsync(1000);
			expect(checks()).toEqual([]);
		}
	);

	it.each<[SmbConnectivityResult, string, string]>([
		[{ status: 'ok', code: null, access: null }, 'Connected', 'text-success'],
		[{ status: 'ok', code: null, access: 'credentials_required' }, 'Credentials required', 'text-warning'],
		[{ status: 'error', code: 'share_not_found', access: null }, 'Share does not exist', 'text-error'],
		[{ status: 'error', code: 'network_unreachable', access: null }, 'Address not reachable', 'text-error'],
		[{ status: 'error', code: 'invalid_address', access: null }, 'Invalid address', 'text-error'],
		[{ status: 'error', code: null, access: null }, 'Address not reachable', 'text-error']
	])('reads %j as %j', async (result, text, tone) => {
		render(SmbAddressField);
		await type('nas/music');
		await vi.advanceTimersByTimeAsync(300);
		await answer(result);
		expect(status()).toBe(text);
		expect(screen.getByTestId('smb-status').className).toContain(tone);
	});

	it('says the credentials are added once some are given, without a new check', async () => {
		render(BoundAddressField);
		await type('nas/music');
		await vi.advanceTimersByTimeAsync(300);
		await answer({ status: 'ok', code: null, access: 'credentials_required' });
		expect(input().className).toContain('input-warning');
		expect(screen.getByTestId('bound').textContent).toBe('ok credentials_required');
		await fireEvent.click(loginGiven());
		expect(status()).toBe('Credentials added');
		expect(input().className).toContain('input-success');
		await fireEvent.click(loginGiven());
		expect(status()).toBe('Credentials required');
		expect(checks()).toHaveLength(1);
	});

	it('shows a failed check and leaves a warning notice of it', async () => {
		failure = 'SMB context not available';
		render(SmbAddressField);
		await type('nas/music');
		await vi.advanceTimersByTimeAsync(300);
		expect(status()).toBe('Could not check address');
		expect(errorList.snapshot.map(({ message, type }) => ({ message, type }))).toEqual([
			{ message: 'SMB CONNECTIVITY | SMB context not available', type: 'warning' }
		]);
	});
});
