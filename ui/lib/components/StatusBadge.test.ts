// The status badge: product line, raw online state (never the override) and the device id.
import { render, screen } from '@testing-library/svelte';
import { flushSync } from 'svelte';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { initDeviceId } from '$lib/platform/device-id';
import StatusBadge from './StatusBadge.svelte';

vi.mock('$app/state', () => ({ page: { data: { appVersion: '0.9.4', platform: 'linux' } } }));

let deviceId: string;
beforeEach(() => (deviceId = initDeviceId('linux')));
afterEach(() => {
	ConnectivityState.isRawOnline = true;
	ConnectivityState.override = undefined;
	localStorage.clear();
});

it('names the product, version and platform, and the device', () => {
	render(StatusBadge);
	expect(screen.getByText('Halvix 0.9.4 for linux')).toBeTruthy();
	expect(screen.getByText(`Device Name: ${deviceId}`)).toBeTruthy();
});

it.each([
	[true, undefined, 'Online', 'status-dot-online'],
	[false, undefined, 'Offline', 'status-dot-offline'],
	[false, 'online' as const, 'Offline', 'status-dot-offline']
])('raw online %s with override %s shows %s', (online, override, text, dot) => {
	render(StatusBadge);
	ConnectivityState.isRawOnline = online;
	ConnectivityState.override = override;
	flushSync();
	expect(screen.getByText(text)).toBeTruthy();
	expect(screen.getByTestId(dot)).toBeTruthy();
});
